# Build settings of the client. The defaults point at the sample server on the loopback
# address, so a fresh build runs against it; a release build passes the real values with -D.
set(QY_SAMPLE_SERVER_PORT "18080" CACHE STRING "Loopback port of the sample server")
set(_local "http://127.0.0.1:${QY_SAMPLE_SERVER_PORT}")

set(QY_PRODUCTION_API_BASE "${_local}" CACHE STRING "Production API base URL")
set(QY_PRODUCTION_API_HOST "127.0.0.1" CACHE STRING "Host of the production API base")
set(QY_STAGING_DOMAIN "staging.invalid" CACHE STRING "Registrable domain of the staging environment")
set(QY_WEB_APP_BASE "${_local}/web" CACHE STRING "Built-in production web-app base (no trailing slash)")
set(QY_STAGING_WEB_APP_BASE "${_local}/web-staging" CACHE STRING "Built-in staging web-app base (no trailing slash)")
set(QY_PROBE_BASE "${_local}" CACHE STRING "Built-in CDN probe service base")
set(QY_SERVICE_EMAIL_ADDRESS "support@qingyu-tingfang.example" CACHE STRING "Customer-service e-mail address shown to listeners")

set(QY_CDN_BASE_OLD_PODCAST_EPISODE "${_local}/cdn/podcast" CACHE STRING "Default base: podcast episode media")
set(QY_CDN_BASE_OLD_ALBUM_EPISODE "${_local}/cdn/album" CACHE STRING "Default base: album episode media")
set(QY_CDN_BASE_OLD_HTML "${_local}/cdn/html" CACHE STRING "Default base: HTML documents")
set(QY_CDN_BASE_OLD_IMAGE "${_local}/cdn/image" CACHE STRING "Default base: images")
set(QY_CDN_BASE_RESOURCE "${_local}/cdn/resource" CACHE STRING "Default base: resources")
set(QY_CDN_BASE_RESOURCE_COMMENT "${_local}/cdn/comment" CACHE STRING "Default base: comment resources")
set(QY_CDN_BASE_OLD_VIDEO "${_local}/cdn/video" CACHE STRING "Default base: video")

set(QY_QR_KEY_PASSPHRASE "amber-harbor-quiet-lanterns" CACHE STRING "Key pass phrase of the QR route cipher (27 characters)")
set(QY_QR_IV_PASSPHRASE "misty-islands-river-echoes" CACHE STRING "IV pass phrase of the QR route cipher (26 characters)")

# The largest body of an API answer that is read; a longer one fails the request as a malformed answer.
set(QY_MAX_API_BODY_BYTES "16777216" CACHE STRING "Largest API answer body read, in bytes (16 MiB)")

set(QY_VEXO_START_CONFIG "" CACHE STRING "Start configuration handed to the proxy library (Base64)")
set(QY_VEXO_KEY "" CACHE STRING "Key handed to the proxy library (Base64)")

configure_file("${CMAKE_SOURCE_DIR}/src/app/generated/build_settings.h.in"
               "${CMAKE_BINARY_DIR}/generated/generated/build_settings.h" @ONLY)
