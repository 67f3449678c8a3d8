# What the two Windows cross builds share: mingw-w64's posix-thread compilers for the target
# named by VT_MINGW_TRIPLE (the posix variants carry std::mutex and std::condition_variable,
# which GoogleTest needs), the target's own sysroot, and Wine to run the test programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VT_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# ctest runs the test programs under Wine (/usr/bin/wine starts 32- and 64-bit programs alike);
# scripts/wine-env.sh sets up the prefix of the matching architecture and its server.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
