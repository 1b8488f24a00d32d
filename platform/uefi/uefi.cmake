# Tarnel.efi: the same program sources, freestanding, over platform/uefi,
# linked with gnu-efi's crt0 and linker script into a PE32+ application.
set(GNU_EFI_INCLUDE /usr/include/efi CACHE PATH "gnu-efi headers")
set(GNU_EFI_LIB /usr/lib CACHE PATH "gnu-efi crt0, linker script and libraries")
foreach(gnu_efi_file ${GNU_EFI_LIB}/crt0-efi-x86_64.o ${GNU_EFI_LIB}/elf_x86_64_efi.lds
        ${GNU_EFI_LIB}/libefi.a ${GNU_EFI_LIB}/libgnuefi.a ${GNU_EFI_INCLUDE}/efi.h)
  if(NOT EXISTS ${gnu_efi_file})
    message(FATAL_ERROR "${gnu_efi_file} missing: install gnu-efi (or -DTARNEL_BUILD_EFI=OFF)")
  endif()
endforeach()

# Hidden visibility binds every symbol inside the image: gnu-efi's self-relocation
# applies only R_X86_64_RELATIVE, and a GOT slot of a default-visibility (or
# GNU-unique, as inline variables are) symbol would otherwise stay zero.
set(EFI_COMMON_FLAGS -ffreestanding -fno-stack-protector -fpic -fshort-wchar -mno-red-zone
    -maccumulate-outgoing-args -fno-strict-aliasing -fvisibility=hidden -O2 -g0)
set(EFI_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

file(GLOB UEFI_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/uefi/*.cpp)

add_library(lzma_sdk_efi OBJECT ${LZMA_SDK_SOURCES})
target_compile_definitions(lzma_sdk_efi PRIVATE _7ZIP_ST)
target_compile_options(lzma_sdk_efi PRIVATE ${EFI_COMMON_FLAGS} -w)

add_library(tarnel_efi_objects OBJECT ${PROGRAM_SOURCES} ${CMAKE_SOURCE_DIR}/app/main.cpp
            ${UEFI_PLATFORM_SOURCES})
target_include_directories(tarnel_efi_objects PRIVATE ${CMAKE_SOURCE_DIR}
                           ${CMAKE_SOURCE_DIR}/platform/uefi)
# Only platform/uefi sources include the firmware headers.
set_source_files_properties(${UEFI_PLATFORM_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${GNU_EFI_INCLUDE};${GNU_EFI_INCLUDE}/x86_64;${GNU_EFI_INCLUDE}/protocol")
target_compile_definitions(tarnel_efi_objects PRIVATE _7ZIP_ST GNU_EFI_USE_MS_ABI)
target_compile_options(tarnel_efi_objects PRIVATE ${EFI_COMMON_FLAGS} ${EFI_CXX_FLAGS}
                       ${PROGRAM_WARNINGS})

set(TARNEL_EFI_SO ${CMAKE_BINARY_DIR}/Tarnel.so)
set(TARNEL_EFI ${CMAKE_BINARY_DIR}/Tarnel.efi)
add_custom_command(
  OUTPUT ${TARNEL_EFI}
  COMMAND ld -nostdlib -znocombreloc -T ${GNU_EFI_LIB}/elf_x86_64_efi.lds -shared -Bsymbolic
          -L${GNU_EFI_LIB} ${GNU_EFI_LIB}/crt0-efi-x86_64.o
          $<TARGET_OBJECTS:tarnel_efi_objects> $<TARGET_OBJECTS:lzma_sdk_efi>
          -o ${TARNEL_EFI_SO} -lefi -lgnuefi
  COMMAND ${CMAKE_SOURCE_DIR}/platform/uefi/check-image ${TARNEL_EFI_SO}
  COMMAND objcopy -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel -j .rela
          -j .rel.* -j .rela.* -j .reloc --target=efi-app-x86_64 --subsystem=10
          ${TARNEL_EFI_SO} ${TARNEL_EFI}
  DEPENDS tarnel_efi_objects lzma_sdk_efi $<TARGET_OBJECTS:tarnel_efi_objects>
          $<TARGET_OBJECTS:lzma_sdk_efi>
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(tarnel_efi ALL DEPENDS ${TARNEL_EFI})
