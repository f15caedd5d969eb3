# The self-signed HTTPS refusal under Wine: the suite's Winsock server speaks
# plain HTTP only, so this test runs the suite's one HTTPS case with an
# `openssl s_server` of the build host beside it.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  add_test(NAME tarnwick_https_refusal
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/local_http_server_https.py
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarnwick_tests>
            --gtest_filter=HttpSend.RefusesAnUntrustedCertificate)
  set_tests_properties(tarnwick_https_refusal PROPERTIES TIMEOUT 300)
endif()
