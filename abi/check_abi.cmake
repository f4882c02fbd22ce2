# Compares the ABI of LIBRARY with the committed BASELINE: describes the
# library exactly as the baseline was made (write_baseline.cmake), then
# abidiff compares the two descriptions. Any difference in the exported
# functions, the public types' layout or their enumerators fails.
#
# cmake -DABIDW=<abidw> -DABIDIFF=<abidiff> -DHEADER=<wsptzmd.h>
#       -DSOURCE_DIR=<root> -DLIBRARY=<so> -DBASELINE=<file> -DOUTPUT=<file>
#       -P check_abi.cmake
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "no ABI baseline ${BASELINE}: scripts/abi-baseline writes it")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/write_baseline.cmake)
file(READ ${OUTPUT} current)
if(NOT current MATCHES "<class-decl name='wsptzmd_sample'")
  message(FATAL_ERROR "${LIBRARY}: no description of the public types (no debug information?)")
endif()

execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${OUTPUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE diff ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The ABI of ${LIBRARY} differs from ${BASELINE} "
                      "(abidiff status ${rc}):\n${diff}${err}\n"
                      "A deliberate change needs a new baseline (scripts/abi-baseline) "
                      "and a decision on the SONAME.")
endif()
message(STATUS "ABI of ${LIBRARY} matches ${BASELINE}")
