# One sanitizer per build: AddressSanitizer and ThreadSanitizer cannot share a process.
# "address" is AddressSanitizer (with LeakSanitizer) + UndefinedBehaviorSanitizer.
set(TEXT_CLARITY_SANITIZER none CACHE STRING "Sanitizer to build with: none, address or thread")
set_property(CACHE TEXT_CLARITY_SANITIZER PROPERTY STRINGS none address thread)

if(TEXT_CLARITY_SANITIZER STREQUAL "address")
  if(MSVC)
    add_compile_options(/fsanitize=address)  # MSVC offers AddressSanitizer alone
  else()
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
elseif(TEXT_CLARITY_SANITIZER STREQUAL "thread")
  if(MSVC)
    message(FATAL_ERROR "ThreadSanitizer needs GCC or Clang")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TEXT_CLARITY_SANITIZER STREQUAL "none")
  message(FATAL_ERROR
    "TEXT_CLARITY_SANITIZER is '${TEXT_CLARITY_SANITIZER}'; it takes none, address or thread")
endif()

# libFuzzer targets (tests/fuzz/), a build of their own: clang only, AddressSanitizer and
# UndefinedBehaviorSanitizer on, and TEXT_CLARITY_FUZZING lets the decoders pass over
# checksums so the fuzzer reaches the data behind them. Build only the fuzz targets here:
# the ordinary tests expect the checksums checked.
option(TEXT_CLARITY_FUZZ "Build the libFuzzer targets (clang; build-fuzz only)" OFF)
if(TEXT_CLARITY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TEXT_CLARITY_FUZZ needs clang++ (libFuzzer)")
  endif()
  if(NOT TEXT_CLARITY_SANITIZER STREQUAL "none")
    message(FATAL_ERROR "TEXT_CLARITY_FUZZ brings its own sanitizers; leave TEXT_CLARITY_SANITIZER none")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TEXT_CLARITY_FUZZING=1)
endif()
