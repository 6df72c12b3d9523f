# VMQ_SANITIZE instruments every target of the build with the sanitizers it names,
# for test builds (scripts/test): "address,undefined" (the "sanitize" preset) or
# "thread" (the "tsan" preset). Any report fails the test that made it: UBSan does
# not go on after a finding, and ASan and TSan end the process with an error.
# Their run-time options and suppressions are in cmake/sanitizer-options.sh.
set(VMQ_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread (test builds only)")
if(VMQ_SANITIZE)
  add_compile_options(-fsanitize=${VMQ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VMQ_SANITIZE})
  if(VMQ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# A program that tests run under strace keeps AddressSanitizer but not its leak
# check, which cannot run in a traced process (tests/sanitizers/traced_program.c).
function(vmq_traced_program target)
  if(VMQ_SANITIZE MATCHES "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizers/traced_program.c)
  endif()
endfunction()
