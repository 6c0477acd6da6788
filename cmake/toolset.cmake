# toolset_add_tests(<name> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per library folder; every case becomes a ctest test.
function(toolset_add_tests name)
  if(NOT TOOLSET_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TOOLSET_SHARED_DIR="${TOOLSET_SHARED_DIR}"
    TOOLSET_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOOLSET_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# toolset_copy_data(<files...>): copies data files next to the programs.
function(toolset_copy_data)
  foreach(f ${ARGN})
    get_filename_component(n ${f} NAME)
    configure_file(${f} ${CMAKE_BINARY_DIR}/bin/${n} COPYONLY)
  endforeach()
endfunction()

# toolset_folder_tests(<name> <folder> LIBS <libs...>): every <folder>/tests/*.cpp in one test program.
function(toolset_folder_tests name folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/tests/*.cpp)
  if(srcs)
    toolset_add_tests(${name} SOURCES ${srcs} LIBS ${T_LIBS})
  endif()
endfunction()

# toolset_folder_library(<name> <folder>): a static library of <folder>/*.cpp (main.cpp excluded).
# A folder with no sources yet still gives a linkable library.
function(toolset_folder_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX ".*/main\\.cpp$")
  if(NOT srcs)
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
    file(WRITE ${placeholder} "// no sources yet\n")
    set(srcs ${placeholder})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
