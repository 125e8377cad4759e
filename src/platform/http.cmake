find_package(CURL REQUIRED)
target_sources(quorvia_platform_linux PRIVATE linux/curl_http.cpp)
target_link_libraries(quorvia_platform_linux PRIVATE CURL::libcurl)
