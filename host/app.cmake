# The desktop application: the page built into the executable, the GTK/WebKitGTK shell, `klov` and its test
# build `klov-test`.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(KLOV_PAGE_DIST "${CMAKE_CURRENT_SOURCE_DIR}/../page/dist" CACHE PATH "The page's build output (page/dist)")

# Build tool: writes the page's files, Brotli-compressed, as C++ byte arrays.
add_executable(embed_page src/shell/embed/embed_page.cpp)
target_link_libraries(embed_page PRIVATE PkgConfig::BROTLI)

# Runs on every build, since the page's file names change with its content; the tool leaves the output
# untouched when nothing changed.
set(embedded_page_cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_page.cpp")
add_custom_target(klov_embed_page
  COMMAND embed_page "${KLOV_PAGE_DIST}" "${embedded_page_cpp}"
  BYPRODUCTS "${embedded_page_cpp}"
  COMMENT "Embedding the page from ${KLOV_PAGE_DIST}")

# The parts of the shell that need no display: the page files, the application context and the JSON text of
# the page's answers.
add_library(klov_shell_base STATIC
  src/shell/page_files.cpp src/shell/context.cpp src/shell/json_text.cpp "${embedded_page_cpp}")
add_dependencies(klov_shell_base klov_embed_page)
target_include_directories(klov_shell_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(klov_shell_base PUBLIC klov_core PkgConfig::BROTLI)

# The shell over GTK and WebKitGTK, once as shipped and once with the hooks of the test build.
file(GLOB shell_sources CONFIGURE_DEPENDS src/shell/*.cpp)
list(REMOVE_ITEM shell_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/page_files.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/context.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/json_text.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/test_build.cpp)
foreach(variant klov_shell klov_shell_test)
  add_library(${variant} STATIC ${shell_sources} src/app/run.cpp)
  target_link_libraries(${variant} PUBLIC klov_shell_base klov_commands PkgConfig::GTK3 PkgConfig::WEBKIT)
endforeach()
target_sources(klov_shell_test PRIVATE src/shell/test_build.cpp)
target_compile_definitions(klov_shell_test PUBLIC KLOV_TEST_BUILD)

add_executable(klov src/main.cpp)
target_link_libraries(klov PRIVATE klov_shell)
add_executable(klov-test src/main.cpp)
target_link_libraries(klov-test PRIVATE klov_shell_test)

klov_tests(test_shell shell_ klov_shell_base klov_commands)
if(TARGET test_shell)
  target_compile_definitions(test_shell PRIVATE KLOV_PAGE_DIST="${KLOV_PAGE_DIST}")
endif()

# The page's answers as JSON text, beside the JSON library's own writer (bench/*.cpp link no shell).
add_executable(bench_json_text bench/shell/bench_json_text.cpp)
target_link_libraries(bench_json_text PRIVATE klov_shell_base)

# For the end-to-end tests: a window that drags a file onto Klov as a file manager would.
add_executable(e2e_drag_source ${CMAKE_CURRENT_SOURCE_DIR}/../e2e/drag_source.cpp)
target_link_libraries(e2e_drag_source PRIVATE PkgConfig::GTK3)

# The shell's GTK parts, on an X server of the test's own.
file(GLOB gtk_test_sources CONFIGURE_DEPENDS tests/gtk_*.cpp)
add_executable(test_gtk ${gtk_test_sources})
target_link_libraries(test_gtk PRIVATE klov_shell GTest::gtest_main)
add_test(NAME gtk COMMAND xvfb-run -a $<TARGET_FILE:test_gtk>)
