# Add-ins as WebAssembly modules, with Debian's clang for wasm32-wasi: its
# wasi-libc and libc++ (wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32,
# libclang-rt-14-dev-wasm32), wasm-ld (lld), and wasm-opt (binaryen), which
# clang runs itself on optimised links, and wasm-strip (wabt) after it.
# addin_add_library builds each add-in as a reactor module, <name>.wasm.
# Installed beside Addin.cmake, so that an author passes it with
# -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/addin/wasm32-wasi.cmake.
#
# Every module requires SIMD128 and the other features of WebAssembly 2.0
# that clang 14 leaves off (saturating float-to-int conversion, sign
# extension, bulk memory): a module cannot choose its instructions at run
# time, and every current browser and Node (16 on) run them. The conversions
# alone make chronal's date arithmetic a fifth faster.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(ADDIN_WASM_FEATURES "-msimd128 -mnontrapping-fptoint -msign-ext -mbulk-memory")
set(CMAKE_C_FLAGS_INIT "${ADDIN_WASM_FEATURES}")
set(CMAKE_CXX_FLAGS_INIT "${ADDIN_WASM_FEATURES} -fno-exceptions")
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
# The compiler checks link no program: a module has no main.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
