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
