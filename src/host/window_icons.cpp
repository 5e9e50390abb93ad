/*
 * Builds three PNG files into the program's read-only data and hands them out as spans between
 * each file's start and end symbols.
 */
#include "host/window_icons.hpp"

// Each file between a start and an end symbol; the build names the folder in ZARVO_ICON_DIR.
#define ZARVO_ICON_FILE(symbol, file) \
    ".balign 16\n" #symbol ":\n.incbin \"" ZARVO_ICON_DIR "/" file "\"\n" #symbol "_end:\n"

// The closing .previous returns the assembler to the section it was in, so what follows does not
// land in .rodata.
asm(".section .rodata\n" ZARVO_ICON_FILE(zarvo_icon_32, "32x32.png") ZARVO_ICON_FILE(zarvo_icon_128, "128x128.png")
        ZARVO_ICON_FILE(zarvo_icon_256, "128x128@2x.png") ".previous\n");

extern "C" const std::uint8_t zarvo_icon_32[] __asm__("zarvo_icon_32");
extern "C" const std::uint8_t zarvo_icon_32_end[] __asm__("zarvo_icon_32_end");
extern "C" const std::uint8_t zarvo_icon_128[] __asm__("zarvo_icon_128");
extern "C" const std::uint8_t zarvo_icon_128_end[] __asm__("zarvo_icon_128_end");
extern "C" const std::uint8_t zarvo_icon_256[] __asm__("zarvo_icon_256");
extern "C" const std::uint8_t zarvo_icon_256_end[] __asm__("zarvo_icon_256_end");

namespace zarvo::host {

std::vector<WindowIcon> window_icons() {
    // The last file is 128 pixels at double scale, so its edge is 2 * 128 = 256.
    return {{32, {zarvo_icon_32, zarvo_icon_32_end}},
            {128, {zarvo_icon_128, zarvo_icon_128_end}},
            {256, {zarvo_icon_256, zarvo_icon_256_end}}};
}

}  // namespace zarvo::host
