# The include rules of the viewer's modules, checked on every build: a file
# under src/<module>/ may include headers only of the modules its rule lists
# (and the standard library). The rules are those of the miruka_module
# declarations in CMakeLists.txt, which the build passes in:
#   cmake -DSOURCE_DIR=<repo>/src -DMODULES=common,platform,...
#         -DALLOWED_common=common -DALLOWED_platform=common,platform ...
#         -P tools/check_layering.cmake
# ("messages" in a rule: the generated message catalogue, messages.h).
# Fails, naming every offending line, when a rule is broken, and names every
# folder under src/ that has no rule.
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED SOURCE_DIR OR NOT DEFINED MODULES)
  message(FATAL_ERROR "check_layering.cmake needs SOURCE_DIR and MODULES (see its header)")
endif()
string(REPLACE "," ";" modules "${MODULES}")

set(broken "")
file(GLOB folders LIST_DIRECTORIES true ${SOURCE_DIR}/*)
foreach(folder ${folders})
  get_filename_component(name ${folder} NAME)
  if(IS_DIRECTORY ${folder} AND NOT name IN_LIST modules)
    string(APPEND broken "  ${name}/: no include rule declared (miruka_module in CMakeLists.txt)\n")
  endif()
endforeach()

foreach(module ${modules})
  if(NOT DEFINED ALLOWED_${module})
    message(FATAL_ERROR "check_layering.cmake: no ALLOWED_${module} for module ${module}")
  endif()
  string(REPLACE "," ";" allowed "${ALLOWED_${module}}")
  file(GLOB_RECURSE files ${SOURCE_DIR}/${module}/*.h ${SOURCE_DIR}/${module}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(header STREQUAL "messages.h")
        set(target messages)
      else()
        string(REGEX REPLACE "/.*$" "" target "${header}")
        if(target STREQUAL header)
          set(target "(no module: ${header})")
        endif()
      endif()
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        string(APPEND broken "  ${where}: #include \"${header}\" (${module}/ may include: ${allowed})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  message(FATAL_ERROR "Includes against the module rules:\n${broken}")
endif()
