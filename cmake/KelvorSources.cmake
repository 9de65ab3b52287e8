# Every target names its files, in the CMakeLists.txt of the folder that holds them.
#
# kelvor_check_listed([FOLDERS folder...]) stops the configuration when a .cpp or .h in one of the
# folders (relative to the calling CMakeLists.txt; default: its own) belongs to no target defined
# there: a forgotten file would otherwise drop out of the build, or a test out of the suite,
# without a word. The folders are globbed with CONFIGURE_DEPENDS, so a file added later is caught
# at the next build. Call it at the end of the CMakeLists.txt, after every target is defined.
function(kelvor_check_listed)
  cmake_parse_arguments(arg "" "" "FOLDERS" ${ARGN})
  if(NOT arg_FOLDERS)
    set(arg_FOLDERS .)
  endif()

  set(listed)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)

  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND listed ${path})
    endforeach()
  endforeach()

  set(missing)
  foreach(folder IN LISTS arg_FOLDERS)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE dir)
    file(GLOB present CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    foreach(path IN LISTS present)
      cmake_path(NORMAL_PATH path)
      if(NOT path IN_LIST listed)
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${path})
        list(APPEND missing ${shown})
      endif()
    endforeach()
  endforeach()
  if(missing)
    file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
    list(JOIN missing " " missing)
    message(FATAL_ERROR "${missing}: in no target's list; name each in the list of its target in ${here}")
  endif()
endfunction()
