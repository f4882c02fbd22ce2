# Writes the ABI description of LIBRARY to OUTPUT with abidw, as the
# committed baselines are made: public header only, no private types, no
# undefined symbols, no locations, and no paths of the machine (the source
# root is stripped from the translation units' names).
#
# cmake -DABIDW=<abidw> -DHEADER=<wsptzmd.h> -DSOURCE_DIR=<root> -DLIBRARY=<so>
#       -DOUTPUT=<file> -P write_baseline.cmake
execute_process(
  COMMAND ${ABIDW} --header-file ${HEADER} --drop-private-types --drop-undefined-syms
          --no-corpus-path --no-comp-dir-path --no-show-locs ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw failed (${rc}): ${err}")
endif()
string(REPLACE "path='${SOURCE_DIR}/" "path='" text "${text}")
file(WRITE ${OUTPUT} "${text}")
message(STATUS "wrote ${OUTPUT}")
