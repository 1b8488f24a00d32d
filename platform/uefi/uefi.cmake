# Tarnel.efi: the same program sources, freestanding, over platform/uefi,
# linked with gnu-efi into a PE32+ application, for each firmware
# architecture in TARNEL_EFI_ARCH.
#
# The architecture this tree's compiler targets is built here, into
# ${CMAKE_BINARY_DIR}/Tarnel.efi; each other one is a build of its own with
# its cross compiler (TARNEL_EFI_ONLY), in ${CMAKE_BINARY_DIR}/<folder>/,
# <folder> being UEFI's short name for the architecture (x64, aa64).
set(TARNEL_EFI_ARCH "" CACHE STRING
    "Firmware architectures of Tarnel.efi: x86_64;aarch64 (empty: each whose toolchain is here)")

set(TARNEL_EFI_KNOWN_ARCHS x86_64 aarch64)
set(TARNEL_EFI_FOLDER_x86_64 x64)
set(TARNEL_EFI_FOLDER_aarch64 aa64)
set(TARNEL_EFI_DEBIAN_x86_64 amd64)
set(TARNEL_EFI_DEBIAN_aarch64 arm64)

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" tarnel_processor)
if(tarnel_processor MATCHES "^(x86_64|amd64)$")
  set(TARNEL_EFI_NATIVE_ARCH x86_64)
elseif(tarnel_processor MATCHES "^(aarch64|arm64)$")
  set(TARNEL_EFI_NATIVE_ARCH aarch64)
else()
  set(TARNEL_EFI_NATIVE_ARCH "")
endif()

# Where gnu-efi is for an architecture: for this compiler's, where it is
# installed (GNU_EFI_*); for a cross one, the package unpacked by
# scripts/setup (the two cannot both be installed).
set(GNU_EFI_INCLUDE /usr/include/efi CACHE PATH "gnu-efi headers")
set(GNU_EFI_LIB /usr/lib CACHE PATH "gnu-efi crt0, linker script and libraries")
function(tarnel_gnu_efi_dirs arch ret_lib ret_include)
  if(arch STREQUAL TARNEL_EFI_NATIVE_ARCH)
    set(${ret_lib} ${GNU_EFI_LIB} PARENT_SCOPE)
    set(${ret_include} ${GNU_EFI_INCLUDE} PARENT_SCOPE)
  else()
    set(root ${CMAKE_SOURCE_DIR}/.deps/gnu-efi-${TARNEL_EFI_DEBIAN_${arch}}/usr)
    set(${ret_lib} ${root}/lib PARENT_SCOPE)
    set(${ret_include} ${root}/include/efi PARENT_SCOPE)
  endif()
endfunction()

# The files an architecture's image is linked from, present or not.
function(tarnel_gnu_efi_files arch lib include ret_files)
  set(files ${lib}/libefi.a ${lib}/libgnuefi.a ${include}/efi.h ${include}/${arch}/efibind.h)
  if(arch STREQUAL x86_64)
    list(APPEND files ${lib}/crt0-efi-x86_64.o ${lib}/elf_x86_64_efi.lds)
  endif()
  set(${ret_files} ${files} PARENT_SCOPE)
endfunction()

set(tarnel_requested ${TARNEL_EFI_ARCH})
if(TARNEL_EFI_ONLY)
  set(tarnel_requested ${TARNEL_EFI_NATIVE_ARCH})
endif()
foreach(arch ${tarnel_requested})
  if(NOT arch IN_LIST TARNEL_EFI_KNOWN_ARCHS)
    message(FATAL_ERROR "TARNEL_EFI_ARCH: no firmware image for '${arch}' "
            "(known: ${TARNEL_EFI_KNOWN_ARCHS})")
  endif()
endforeach()
set(TARNEL_EFI_BUILDS "")
set(tarnel_cross_archs "")
foreach(arch ${TARNEL_EFI_KNOWN_ARCHS})
  if(tarnel_requested AND NOT arch IN_LIST tarnel_requested)
    continue()
  endif()
  tarnel_gnu_efi_dirs(${arch} lib include)
  tarnel_gnu_efi_files(${arch} ${lib} ${include} needed)
  set(missing "")
  if(NOT arch STREQUAL TARNEL_EFI_NATIVE_ARCH)
    string(REPLACE "_" "-" triple_arch ${arch})
    find_program(TARNEL_CROSS_CXX_${arch} ${arch}-linux-gnu-g++)
    if(NOT TARNEL_CROSS_CXX_${arch})
      set(missing "${arch}-linux-gnu-g++ (package g++-${triple_arch}-linux-gnu)")
    endif()
  endif()
  foreach(file ${needed})
    if(NOT EXISTS ${file})
      set(missing "${missing} ${file}")
    endif()
  endforeach()
  if(missing)
    if(tarnel_requested)
      message(FATAL_ERROR "Tarnel.efi for ${arch}: missing ${missing}: run scripts/setup")
    endif()
    message(STATUS "Tarnel.efi for ${arch} skipped, missing ${missing} (scripts/setup installs it)")
    continue()
  endif()
  if(arch STREQUAL TARNEL_EFI_NATIVE_ARCH)
    list(APPEND TARNEL_EFI_BUILDS "${arch}=${CMAKE_BINARY_DIR}")
  else()
    list(APPEND tarnel_cross_archs ${arch})
    list(APPEND TARNEL_EFI_BUILDS "${arch}=${CMAKE_BINARY_DIR}/${TARNEL_EFI_FOLDER_${arch}}")
  endif()
endforeach()

if(NOT TARNEL_EFI_BUILDS)
  message(FATAL_ERROR "no firmware image can be built here: run scripts/setup "
          "(or -DTARNEL_BUILD_EFI=OFF)")
endif()

include(ExternalProject)
foreach(arch ${tarnel_cross_archs})
  tarnel_gnu_efi_dirs(${arch} lib include)
  set(folder ${CMAKE_BINARY_DIR}/${TARNEL_EFI_FOLDER_${arch}})
  ExternalProject_Add(tarnel_efi_${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${folder}
    CMAKE_ARGS -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=${arch}
               -DCMAKE_C_COMPILER=${arch}-linux-gnu-gcc
               -DCMAKE_CXX_COMPILER=${TARNEL_CROSS_CXX_${arch}}
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DTARNEL_EFI_ONLY=ON
               -DTARNEL_TESTS=${TARNEL_TESTS} -DLZMA_SDK_DIR=${LZMA_SDK_DIR}
               -DGNU_EFI_INCLUDE=${include} -DGNU_EFI_LIB=${lib}
    INSTALL_COMMAND ""
    # Its own make decides what is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${folder}/Tarnel.efi ${folder}/ShellProbe.efi
    USES_TERMINAL_BUILD ON)
endforeach()

if(NOT "${TARNEL_EFI_NATIVE_ARCH}=${CMAKE_BINARY_DIR}" IN_LIST TARNEL_EFI_BUILDS)
  return()
endif()

# From here on: the image of this tree's own compiler.
set(TARNEL_EFI_HERE ${TARNEL_EFI_NATIVE_ARCH})

# Hidden visibility binds every symbol inside the image: gnu-efi's
# self-relocation applies only the relative relocations, and a GOT slot of a
# default-visibility (or GNU-unique, as inline variables are) symbol would
# otherwise stay zero. Nothing may call a helper from outside the image
# (stack protector, outline atomics): the loader resolves no symbol.
set(EFI_COMMON_FLAGS -ffreestanding -fno-stack-protector -fpic -fshort-wchar
    -fno-strict-aliasing -fvisibility=hidden -fno-asynchronous-unwind-tables -fno-unwind-tables
    -O2 -g0)
if(TARNEL_EFI_HERE STREQUAL x86_64)
  # The firmware calls with the Microsoft convention, and interrupts may use
  # the stack below the stack pointer.
  list(APPEND EFI_COMMON_FLAGS -mno-red-zone -maccumulate-outgoing-args)
  set(EFI_FIRMWARE_DEFINITIONS GNU_EFI_USE_MS_ABI)
  set(EFI_ENTRY ${GNU_EFI_LIB}/crt0-efi-x86_64.o)
  set(EFI_LINKER_SCRIPT ${GNU_EFI_LIB}/elf_x86_64_efi.lds)
  set(EFI_LINK_FLAGS "")
else()
  # AAPCS64 is the firmware's convention too. x18 is the platform register,
  # which firmware may keep for itself.
  list(APPEND EFI_COMMON_FLAGS -mno-outline-atomics -ffixed-x18)
  set(EFI_FIRMWARE_DEFINITIONS "")
  set(EFI_ENTRY "")
  set(EFI_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/uefi/aarch64.lds)
  # The PE sections are pages of 4 KiB; with ld's 64 KiB default for
  # AArch64 the ELF would have one writable and executable segment.
  set(EFI_LINK_FLAGS -z max-page-size=4096 -z separate-code)
endif()
set(EFI_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

# Sources named *_<arch>.cpp belong to that architecture's image only.
file(GLOB UEFI_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/uefi/*.cpp)
foreach(arch ${TARNEL_EFI_KNOWN_ARCHS})
  if(NOT arch STREQUAL TARNEL_EFI_HERE)
    list(FILTER UEFI_PLATFORM_SOURCES EXCLUDE REGEX "_${arch}\\.cpp$")
  endif()
endforeach()

add_library(lzma_sdk_efi OBJECT ${LZMA_SDK_SOURCES})
target_compile_definitions(lzma_sdk_efi PRIVATE _7ZIP_ST)
target_compile_options(lzma_sdk_efi PRIVATE ${EFI_COMMON_FLAGS} -w)

# The firmware half of the platform layer: the only sources that include the
# firmware headers.
add_library(tarnel_uefi_platform OBJECT ${UEFI_PLATFORM_SOURCES})
target_include_directories(tarnel_uefi_platform PRIVATE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/platform/uefi ${GNU_EFI_INCLUDE} ${GNU_EFI_INCLUDE}/${TARNEL_EFI_HERE}
  ${GNU_EFI_INCLUDE}/protocol)
target_compile_definitions(tarnel_uefi_platform PRIVATE ${EFI_FIRMWARE_DEFINITIONS})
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
    COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc ${EFI_LINK_FLAGS} -T ${EFI_LINKER_SCRIPT}
            -shared -Bsymbolic --wrap=memcpy --wrap=memset -L${GNU_EFI_LIB} ${EFI_ENTRY}
            ${objects} -o ${shared} -lefi -lgnuefi
    COMMAND ${CMAKE_COMMAND} -E env NM=${CMAKE_NM} READELF=${CMAKE_READELF}
            OBJDUMP=${CMAKE_OBJDUMP} ${CMAKE_SOURCE_DIR}/platform/uefi/check-image ${shared}
    COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel -j .rela
            -j .rel.* -j .rela.* -j .reloc --target=efi-app-${TARNEL_EFI_HERE} --subsystem=10
            ${shared} ${efi}
    DEPENDS ${ARGN} ${objects} ${EFI_LINKER_SCRIPT}
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${efi})
endfunction()

add_library(tarnel_efi_objects OBJECT ${PROGRAM_SOURCES} ${CMAKE_SOURCE_DIR}/app/main.cpp)
tarnel_efi_compile(tarnel_efi_objects)
tarnel_efi_image(tarnel_efi Tarnel tarnel_efi_objects tarnel_uefi_platform lzma_sdk_efi)
