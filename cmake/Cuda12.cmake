# The CUDA 12 pieces the product builds against, and clang-16 as its device compiler.
#
# scripts/setup.sh installs CUDA 12's runtime, headers, ptxas, libdevice and the fat-binary
# library from NVIDIA's pip wheels into one virtual environment. The wheels carry no nvcc, and
# each unpacks into its own folder, while clang wants one toolkit folder. So this file lays
# out that folder in the build tree (links into the wheels) and adds the one program clang
# calls that the wheels lack, `fatbinary`, answered through the nvFatbin library.
#
# Sets QUORVEL_CUDA_ROOT (the laid-out toolkit) and QUORVEL_CUDA_INCLUDE (its headers, used by
# the host code of both builds). With QUORVEL_BUILD_GPU it also enables CUDA with clang-16.

set(QUORVEL_CUDA12_VENV "/opt/quorvel/cuda12" CACHE PATH
    "Virtual environment holding the CUDA 12 wheels (made by scripts/setup.sh)")

file(GLOB _cuda12_wheels LIST_DIRECTORIES true "${QUORVEL_CUDA12_VENV}/lib/python3*/site-packages/nvidia")
if(NOT _cuda12_wheels OR NOT EXISTS "${_cuda12_wheels}/cuda_runtime/include/cuda_runtime_api.h")
  message(FATAL_ERROR "CUDA 12 wheels not found under ${QUORVEL_CUDA12_VENV}: run scripts/setup.sh")
endif()

set(QUORVEL_CUDA_ROOT "${CMAKE_BINARY_DIR}/cuda12")
set(QUORVEL_CUDA_INCLUDE "${QUORVEL_CUDA_ROOT}/include")
file(REMOVE_RECURSE "${QUORVEL_CUDA_ROOT}")
file(MAKE_DIRECTORY "${QUORVEL_CUDA_ROOT}/include" "${QUORVEL_CUDA_ROOT}/bin"
     "${QUORVEL_CUDA_ROOT}/nvvm" "${QUORVEL_CUDA_ROOT}/lib64")
# The header folders of the wheels do not overlap; their entries meet in one include folder.
foreach(dir IN ITEMS cuda_runtime/include cuda_nvcc/include cuda_cccl/include nvfatbin/include)
  file(GLOB entries RELATIVE "${_cuda12_wheels}/${dir}" "${_cuda12_wheels}/${dir}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^__")  # the wheels' Python package files
      file(CREATE_LINK "${_cuda12_wheels}/${dir}/${entry}" "${QUORVEL_CUDA_ROOT}/include/${entry}" SYMBOLIC)
    endif()
  endforeach()
endforeach()
file(CREATE_LINK "${_cuda12_wheels}/cuda_nvcc/bin/ptxas" "${QUORVEL_CUDA_ROOT}/bin/ptxas" SYMBOLIC)
file(CREATE_LINK "${_cuda12_wheels}/cuda_nvcc/nvvm/libdevice" "${QUORVEL_CUDA_ROOT}/nvvm/libdevice" SYMBOLIC)
foreach(lib IN ITEMS cuda_runtime/lib/libcudart_static.a nvfatbin/lib/libnvfatbin.so.12)
  get_filename_component(name "${lib}" NAME)
  file(CREATE_LINK "${_cuda12_wheels}/${lib}" "${QUORVEL_CUDA_ROOT}/lib64/${name}" SYMBOLIC)
endforeach()
find_program(QUORVEL_CUDA12_PYTHON NAMES python3 PATHS "${QUORVEL_CUDA12_VENV}/bin" NO_DEFAULT_PATH REQUIRED)
configure_file("${CMAKE_CURRENT_LIST_DIR}/fatbinary.py.in" "${QUORVEL_CUDA_ROOT}/bin/fatbinary"
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)

if(NOT QUORVEL_BUILD_GPU)
  return()
endif()

find_program(QUORVEL_CLANG16 NAMES clang++-16 REQUIRED)
set(CMAKE_CUDA_COMPILER "${QUORVEL_CLANG16}" CACHE FILEPATH "" FORCE)
# CMake learns a toolkit's version from `nvcc --version`; the wheels carry no nvcc, and ptxas
# prints the same version line.
set(_CUDA_NVCC_EXECUTABLE "${QUORVEL_CUDA_ROOT}/bin/ptxas" CACHE FILEPATH "" FORCE)
# Machine code for compute capability 5.2 and the later generations artists hold; PTX for 5.2
# (JIT on anything newer) and for 9.0, the newest architecture clang-16 knows.
set(CMAKE_CUDA_ARCHITECTURES "52;61-real;70-real;75-real;80-real;86-real;89-real;90")
set(CMAKE_CUDA_RUNTIME_LIBRARY None)
enable_language(CUDA)
set(CMAKE_CUDA_STANDARD 17)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)

# Options of every device compilation. clang-16 knows CUDA up to 11.8 and warns about the newer
# headers, which it reads correctly. No fast math and no contraction into fused multiply-adds
# (clang contracts by default for CUDA): the CPU build must compute the same values. clang's
# libdevice gives sqrtf the approximate square root (LLVM 16 cannot ask it for the correctly
# rounded one, which nvcc picks by default), so sqrtf is sent to the correctly rounded one.
# nvcc's ptxas optimised at -O3 whatever the build type; outside Debug so do clang and ptxas here.
# Outside Debug the device code carries no debug information: with -g clang has ptxas add line
# tables and the whole PTX text to every kernel's machine code (more than three times its size),
# which the installed binary would carry, since stripping the host binary leaves its fat binaries
# as they are. The host code keeps its debug information for the debug file.
set(QUORVEL_CUDA_DEVICE_OPTIONS -Wno-unknown-cuda-version -ffp-contract=off -D__nv_sqrtf=__nv_fsqrt_rn
    $<$<NOT:$<CONFIG:Debug>>:-O3> $<$<NOT:$<CONFIG:Debug>>:-Xarch_device> $<$<NOT:$<CONFIG:Debug>>:-g0>)

# The machine's nvcc (CUDA 13) compiles the same kernel sources to PTX once more, at its lowest
# target, so that a build step can hold clang's PTX against it.
find_program(QUORVEL_NVCC nvcc PATHS /usr/local/cuda/bin REQUIRED)
# cuobjdump (from its own wheel) lists the machine code and PTX that a binary carries.
file(GLOB QUORVEL_CUOBJDUMP "${_cuda12_wheels}/*/bin/cuobjdump")
if(NOT QUORVEL_CUOBJDUMP)
  message(FATAL_ERROR "cuobjdump not found among the wheels under ${QUORVEL_CUDA12_VENV}: run scripts/setup.sh")
endif()

# quorvel_compare_ptx(<ptx target> <product target> <kernel sources>...): fails the build when
# the PTX of <ptx target> (clang, one .ptx per kernel source) and nvcc's PTX of the same sources
# differ in what cmake/compare_ptx.py checks, or when a kernel of <product target> (clang's
# objects with their machine code) needs a larger stack frame than nvcc's machine code of the
# same kernel at 7.5 and 8.6, or more than 12 registers above it. Its report, with the counts and
# figures, is ptx-comparison.txt; nvcc's figures alone are in nvcc-resource-usage.txt, which the
# bundle tests hold the shipped machine code against.
set(QUORVEL_NVCC_RESOURCE_ARCHS 75 86)
function(quorvel_compare_ptx ptx_target product_target)
  set(nvcc_ptx)
  set(nvcc_cubins)
  set(nvcc_options -std=c++17 -O3 --fmad=false -I "${CMAKE_SOURCE_DIR}")
  foreach(cu IN LISTS ARGN)
    get_filename_component(stem "${cu}" NAME_WE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/nvcc-ptx/${stem}.ptx")
    add_custom_command(OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/nvcc-ptx"
      COMMAND "${QUORVEL_NVCC}" ${nvcc_options} -arch=sm_75 --ptx -MD -MF "${out}.d" -o "${out}" "${cu}"
      DEPENDS "${cu}" DEPFILE "${out}.d"
      COMMENT "nvcc PTX of ${stem}.cu for the comparison" VERBATIM)
    list(APPEND nvcc_ptx "${out}")
    foreach(arch IN LISTS QUORVEL_NVCC_RESOURCE_ARCHS)
      set(cubin "${CMAKE_CURRENT_BINARY_DIR}/nvcc-cubin/${stem}.sm_${arch}.cubin")
      add_custom_command(OUTPUT "${cubin}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/nvcc-cubin"
        COMMAND "${QUORVEL_NVCC}" ${nvcc_options} -arch=sm_${arch} --cubin -MD -MF "${cubin}.d" -o "${cubin}" "${cu}"
        DEPENDS "${cu}" DEPFILE "${cubin}.d"
        COMMENT "nvcc machine code of ${stem}.cu at ${arch} for the comparison" VERBATIM)
      list(APPEND nvcc_cubins "${cubin}")
    endforeach()
  endforeach()
  set(report "${CMAKE_CURRENT_BINARY_DIR}/ptx-comparison.txt")
  set(nvcc_resources "${CMAKE_CURRENT_BINARY_DIR}/nvcc-resource-usage.txt")
  add_custom_command(OUTPUT "${report}" "${nvcc_resources}"
    COMMAND "${QUORVEL_CUDA12_PYTHON}" "${CMAKE_SOURCE_DIR}/cmake/compare_ptx.py" "${report}"
            --clang "$<TARGET_OBJECTS:${ptx_target}>" --nvcc ${nvcc_ptx}
            --cuobjdump "${QUORVEL_CUOBJDUMP}" --nvcc-resources "${nvcc_resources}"
            --clang-objects "$<TARGET_OBJECTS:${product_target}>" --nvcc-cubins ${nvcc_cubins}
    DEPENDS ${ptx_target} "$<TARGET_OBJECTS:${ptx_target}>" ${nvcc_ptx}
            ${product_target} "$<TARGET_OBJECTS:${product_target}>" ${nvcc_cubins}
            "${CMAKE_SOURCE_DIR}/cmake/compare_ptx.py"
    COMMENT "Comparing clang's and nvcc's kernels: surface, texture, square root and division instructions, stack frames and registers"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${ptx_target}_check ALL DEPENDS "${report}" "${nvcc_resources}")
endfunction()
