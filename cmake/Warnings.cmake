# Warnings for every target of the project (not for third-party code, whose headers come in
# as SYSTEM includes through their imported targets).
option(TEXT_CLARITY_WERROR "Treat warnings as errors (on in CI)" OFF)

add_library(project_warnings INTERFACE)
add_library(text_clarity::warnings ALIAS project_warnings)
target_compile_options(project_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                                 -Wconversion-null -Wnon-virtual-dtor>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
if(TEXT_CLARITY_WERROR)
  target_compile_options(project_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>
    $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()

# The sources hold Chinese texts in UTF-8; MSVC reads them as the system code page otherwise.
if(MSVC)
  add_compile_options(/utf-8)
endif()

# The enhancer arithmetic is defined on 32-bit float steps in a fixed order: no fused
# multiply-add may be formed by the compiler.
add_library(project_exact_float INTERFACE)
add_library(text_clarity::exact_float ALIAS project_exact_float)
target_compile_options(project_exact_float INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off -fno-fast-math>
  $<$<CXX_COMPILER_ID:MSVC>:/fp:precise /fp:contract->)
