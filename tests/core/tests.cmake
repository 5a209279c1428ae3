# A program run by the headless console of the environment settings.
add_executable(zem_env_demo ${CMAKE_CURRENT_LIST_DIR}/programs/env_demo.cpp)
target_link_libraries(zem_env_demo PRIVATE zem::zem)
zem_warnings(zem_env_demo)
add_dependencies(zem_tests_core zem_env_demo)
target_compile_definitions(zem_tests_core PRIVATE ZEM_ENV_DEMO="$<TARGET_FILE:zem_env_demo>")
