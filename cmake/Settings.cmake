# The compiled-in settings. Their forms are checked here, so a wrong value fails
# the build; the end-to-end configuration may point the web origin and the update
# endpoint at loopback.

set(KESTRAFEL_WEB_ORIGIN "https://kestrafelapp.com" CACHE STRING "Origin of the hosted web application")
set(KESTRAFEL_CHECKOUT_DOMAINS "paddle.com;paypal.com" CACHE STRING "Checkout providers' domains: Paddle's, then PayPal's")
set(KESTRAFEL_DEV_ORIGIN "http://localhost:3000" CACHE STRING "Origin of a locally served copy of the web application")
set(KESTRAFEL_APP_IDENTIFIER "io.kestrafel.app.desktop" CACHE STRING "Application identifier, reverse-domain")
set(KESTRAFEL_UPDATE_ENDPOINT "https://downloads.kestrafelapp.com/desktop/latest.json" CACHE STRING "Update feed URL")
set(KESTRAFEL_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEEyOEYwQzNCNDEwM0M1MUUKUldRZXhRTkJPd3lQb3A2cmZLYTZTeVlUUmZacjdNYUUyWTRXbHRCYnJmV2JOQi9LQitPZjR4QlcK"
    CACHE STRING "Base64 of the minisign public key file that signs updates")

function(kestrafel_check name value regex what)
  if(NOT "${value}" MATCHES "${regex}")
    message(FATAL_ERROR "${name} is not ${what}: \"${value}\"")
  endif()
endfunction()

set(_domain "[a-z0-9]([a-z0-9-]*[a-z0-9])?\\.[a-z][a-z0-9-]*[a-z0-9]")
set(_loopback "http://(127\\.0\\.0\\.1|localhost):[0-9]+")

if(KESTRAFEL_E2E AND KESTRAFEL_WEB_ORIGIN MATCHES "^${_loopback}$")
  string(REGEX REPLACE "^http://([^:]+):.*$" "\\1" KESTRAFEL_WEB_HOST "${KESTRAFEL_WEB_ORIGIN}")
else()
  kestrafel_check(KESTRAFEL_WEB_ORIGIN "${KESTRAFEL_WEB_ORIGIN}" "^https://${_domain}$"
                  "\"https://\" and a two-label lower-case domain, without port, path or trailing \"/\"")
  string(REGEX REPLACE "^https://" "" KESTRAFEL_WEB_HOST "${KESTRAFEL_WEB_ORIGIN}")
endif()

list(LENGTH KESTRAFEL_CHECKOUT_DOMAINS _n)
if(NOT _n EQUAL 2)
  message(FATAL_ERROR "KESTRAFEL_CHECKOUT_DOMAINS must list two domains, Paddle's then PayPal's")
endif()
foreach(_d IN LISTS KESTRAFEL_CHECKOUT_DOMAINS)
  kestrafel_check(KESTRAFEL_CHECKOUT_DOMAINS "${_d}" "^${_domain}$" "a two-label lower-case domain")
endforeach()

kestrafel_check(KESTRAFEL_DEV_ORIGIN "${KESTRAFEL_DEV_ORIGIN}" "^http://(localhost|127\\.0\\.0\\.1):3000$"
                "\"http://\", the loopback host name and \":3000\"")
kestrafel_check(KESTRAFEL_APP_IDENTIFIER "${KESTRAFEL_APP_IDENTIFIER}"
                "^[a-z][a-z0-9]*\\.[a-z][a-z0-9]*\\.[a-z][a-z0-9]*\\.desktop$"
                "four lower-case labels joined by \".\", the last \"desktop\"")

string(REPLACE "." "\\." _host_re "${KESTRAFEL_WEB_HOST}")
if(KESTRAFEL_E2E AND KESTRAFEL_UPDATE_ENDPOINT MATCHES "^${_loopback}/")
  # The end-to-end tests serve the feed themselves.
else()
  kestrafel_check(KESTRAFEL_UPDATE_ENDPOINT "${KESTRAFEL_UPDATE_ENDPOINT}"
                  "^https://[a-z0-9-]+\\.${_host_re}/desktop/latest\\.json$"
                  "\"https://\", a sub-domain of the web host and \"/desktop/latest.json\"")
endif()

kestrafel_check(KESTRAFEL_UPDATE_PUBLIC_KEY "${KESTRAFEL_UPDATE_PUBLIC_KEY}" "^[A-Za-z0-9+/]+$"
                "standard base64 without padding")
string(LENGTH "${KESTRAFEL_UPDATE_PUBLIC_KEY}" _len)
if(NOT _len EQUAL 152)
  message(FATAL_ERROR "KESTRAFEL_UPDATE_PUBLIC_KEY must be 152 base64 characters (a 114-byte minisign key file), not ${_len}")
endif()

list(GET KESTRAFEL_CHECKOUT_DOMAINS 0 KESTRAFEL_CHECKOUT_DOMAIN_0)
list(GET KESTRAFEL_CHECKOUT_DOMAINS 1 KESTRAFEL_CHECKOUT_DOMAIN_1)
string(REPLACE "." "_" _s "${KESTRAFEL_APP_IDENTIFIER}")
string(REPLACE "-" "_" KESTRAFEL_SOCKET_STEM "${_s}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${CMAKE_BINARY_DIR}/generated/manifest/settings.h @ONLY)
message(STATUS "Kestrafel web origin: ${KESTRAFEL_WEB_ORIGIN}")

# The generated header, for targets that need the settings and nothing else.
add_library(kestrafel_settings INTERFACE)
target_include_directories(kestrafel_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
