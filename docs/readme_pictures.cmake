# Draws the project's sample picture in each output mode and keeps the
# emulated screen of each run as docs/mode<m>.png, for the README.
# Run by the readme_pictures target with MIRUKA, MAKE_SAMPLE, CJPEG,
# WORK_DIR and OUTPUT_DIR set.
file(MAKE_DIRECTORY ${WORK_DIR})
set(sample ${WORK_DIR}/sample.jpg)
execute_process(
  COMMAND ${MAKE_SAMPLE}
  COMMAND ${CJPEG} -quality 85 -sample 2x2
  OUTPUT_FILE ${sample}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make the sample picture (${status})")
endif()

foreach(mode 0 1 2 4 8)
  set(screen ${OUTPUT_DIR}/mode${mode}.png)
  file(REMOVE ${screen})
  # -i0: no key wait; the screen file is written when the run gives the
  # text screen back.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MIRUKA_SCREEN=${screen} MIRUKA_DISPLAY=none
            MIRUKA_SCREEN_SIZE=1120x750 ${MIRUKA} -i0 -m${mode} ${sample}
    INPUT_FILE /dev/null
    OUTPUT_QUIET
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS ${screen})
    message(FATAL_ERROR "miruka -m${mode} left no screen (${status})")
  endif()
endforeach()
