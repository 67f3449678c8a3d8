# vt_folder_sources(<var>)
# The sources of a folder whose target takes all of them: every *.cpp of the current source
# folder, less those of the other target (a _win32.cpp or _linux.cpp suffix marks a source that
# only that target builds). Folders that build several targets from parts of their sources name
# each target's sources instead.
function(vt_folder_sources var)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
