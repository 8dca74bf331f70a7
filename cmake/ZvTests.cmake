# Every file named test_*.cpp in DIR or in a folder of DIR becomes one test
# executable linked to LIBS and to the engine's test main, which boots the engine
# on the test's main thread. Tests include their helpers by paths below DIR.
function(zv_add_tests dir)
    if(NOT ZV_BUILD_TESTS)
        return()
    endif()
    file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/test_*.cpp" "${dir}/*/test_*.cpp")
    foreach(src IN LISTS test_sources)
        get_filename_component(name "${src}" NAME_WE)
        get_filename_component(src_dir "${src}" DIRECTORY)
        file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${src_dir}")
        string(REPLACE "/tests" "" rel "${rel}")
        string(REPLACE "/" "_" prefix "${rel}")
        set(target "${prefix}_${name}")
        add_executable(${target} "${src}")
        target_link_libraries(${target} PRIVATE ${ARGN} zv_engine_test_main GTest::gtest GTest::gmock)
        target_include_directories(${target} PRIVATE "${dir}")
        target_compile_definitions(${target} PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 120)
    endforeach()
endfunction()
