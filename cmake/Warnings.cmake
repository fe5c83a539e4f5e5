# Warnings for every target of the project (not for third-party code).
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion-null -Wnon-virtual-dtor>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)

# The sources hold Chinese texts in UTF-8; MSVC reads them as the system code page otherwise.
if(MSVC)
  add_compile_options(/utf-8)
endif()

# The enhancer arithmetic is defined on 32-bit float steps in a fixed order: no fused
# multiply-add may be formed by the compiler.
add_library(project_exact_float INTERFACE)
target_compile_options(project_exact_float INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off -fno-fast-math>
  $<$<CXX_COMPILER_ID:MSVC>:/fp:precise /fp:contract->)
