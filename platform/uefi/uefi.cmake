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

# The firmware half of the platform layer: the only sources that include the
# firmware headers.
add_library(tarnel_uefi_platform OBJECT ${UEFI_PLATFORM_SOURCES})
target_include_directories(tarnel_uefi_platform PRIVATE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/platform/uefi ${GNU_EFI_INCLUDE} ${GNU_EFI_INCLUDE}/x86_64
  ${GNU_EFI_INCLUDE}/protocol)
target_compile_definitions(tarnel_uefi_platform PRIVATE GNU_EFI_USE_MS_ABI)
target_compile_options(tarnel_uefi_platform PRIVATE ${EFI_COMMON_FLAGS} ${EFI_CXX_FLAGS}
                       ${PROGRAM_WARNINGS})

# Compiles a target's own sources as code over the platform interface.
function(tarnel_efi_compile target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/platform/uefi)
  target_compile_definitions(${target} PRIVATE _7ZIP_ST)
  target_compile_options(${target} PRIVATE ${EFI_COMMON_FLAGS} ${EFI_CXX_FLAGS} ${PROGRAM_WARNINGS})
endfunction()

# Links object libraries with gnu-efi into ${CMAKE_BINARY_DIR}/<image>.efi,
# checked on the way (platform/uefi/check-image), built by <target>.
function(tarnel_efi_image target image)
  set(objects)
  foreach(library ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  set(shared ${CMAKE_BINARY_DIR}/${image}.so)
  set(efi ${CMAKE_BINARY_DIR}/${image}.efi)
  add_custom_command(
    OUTPUT ${efi}
    COMMAND ld -nostdlib -znocombreloc -T ${GNU_EFI_LIB}/elf_x86_64_efi.lds -shared -Bsymbolic
            -L${GNU_EFI_LIB} ${GNU_EFI_LIB}/crt0-efi-x86_64.o ${objects} -o ${shared} -lefi -lgnuefi
    COMMAND ${CMAKE_SOURCE_DIR}/platform/uefi/check-image ${shared}
    COMMAND objcopy -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel -j .rela
            -j .rel.* -j .rela.* -j .reloc --target=efi-app-x86_64 --subsystem=10 ${shared} ${efi}
    DEPENDS ${ARGN} ${objects}
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${efi})
endfunction()

add_library(tarnel_efi_objects OBJECT ${PROGRAM_SOURCES} ${CMAKE_SOURCE_DIR}/app/main.cpp)
tarnel_efi_compile(tarnel_efi_objects)
tarnel_efi_image(tarnel_efi Tarnel tarnel_efi_objects tarnel_uefi_platform lzma_sdk_efi)
