# The demo cartridge's digests, committed so that they are known when the
# build is configured (the ROM itself is built later). A test checks that the
# built ROM still has them; update them here when the cartridge changes.
set(VORN_DEMO_ROM_SHA1 "b2e3c4f0ea96cb8f2bc1c5b664d465355143dff7")
set(VORN_DEMO_UCODE_SHA1 "afb47c39f3b49989a36655cd47a16bb6871a6320")

# Build settings: the one supported ROM and its graphics microcode. They
# default to the demo cartridge's; a build for the real game sets them.
set(VORN_SUPPORTED_ROM_SHA1 "${VORN_DEMO_ROM_SHA1}" CACHE STRING
    "SHA-1 of the supported ROM in native byte order (40 lowercase hexadecimal digits)")
set(VORN_EXPECTED_UCODE_SHA1 "${VORN_DEMO_UCODE_SHA1}" CACHE STRING
    "SHA-1 of the supported graphics microcode text (40 lowercase hexadecimal digits)")
