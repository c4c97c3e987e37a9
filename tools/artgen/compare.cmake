# Regenerates the pictures and icons into OUT and compares each with the committed copy in DATA.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${ARTGEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "artgen failed: ${rc}")
endif()
foreach(name kz_cars.bmp kz_welcm.bmp kz_help.bmp icons/fuelsim-16.png icons/fuelsim-32.png
             icons/fuelsim-48.png icons/fuelsim-64.png icons/fuelsim-128.png icons/fuelsim-256.png)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${DATA}/${name}
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${name}: regenerated picture differs from data/${name}; "
                        "rebuild the 'artwork' target and commit the result")
  endif()
endforeach()
