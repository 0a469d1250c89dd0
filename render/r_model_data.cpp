// The renderer's data that the model loaders fill or read: the default
// texture, the sky layers, r_transwater and the pixel size of skins and
// sprite frames.
#include "render/r_model.h"

#include <cstring>

#include "core/zone.h"

// Holds the storage that the model loaders and the renderer share, and fills two parts of it. The
// default texture is one hunk block, the header first and its mip levels packed behind it. The sky
// loader splits a 256-wide image into two halves and derives the mask from the front one.
BspTexture* r_defaulttexture;
Cvar r_transwater = {"r_transwater", const_cast<char*>("1"), 1, 0, 1.0f, nullptr};
int32_t r_pixbytes = 1;
uint16_t r_colortable16[256];

uint8_t r_skyimage[SKY_SIZE][2 * SKY_SIZE];
uint8_t r_skyfront[SKY_SIZE][SKY_FRONT_WIDTH];
uint8_t r_skymask[SKY_SIZE][SKY_FRONT_WIDTH];
uint8_t* r_skysource;

void R_InitDefaultTexture() {
    constexpr int size = 16;
    constexpr int texels = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    BspTexture* texture = static_cast<BspTexture*>(Hunk_Alloc((int64_t)sizeof(BspTexture) + texels, "notexture"));
    texture->width = size;
    texture->height = size;
    uint32_t offset = (uint32_t)sizeof(BspTexture);
    for (int m = 0; m < MIPLEVELS; m++) {
        texture->offsets[m] = offset;
        const int s = size >> m;
        // Half of this level's edge. Texels whose x and y lie in the same half get 255, the others
        // 0, so even the 2 x 2 level keeps one texel per quadrant.
        const int h = (size / 2) >> m;
        uint8_t* dest = reinterpret_cast<uint8_t*>(texture) + offset;
        for (int y = 0; y < s; y++) {
            for (int x = 0; x < s; x++) *dest++ = ((x < h) != (y < h)) ? 0 : 255;
        }
        offset += (uint32_t)(s * s);
    }
    r_defaulttexture = texture;
}

void R_LoadSkyTexture(BspTexture* texture) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(texture) + texture->offsets[0];
    for (int i = 0; i < SKY_SIZE; i++) {
        // The right half of the source row is the back layer. The left half of the r_skyimage row
        // is not written here.
        std::memcpy(&r_skyimage[i][SKY_SIZE], src + i * 2 * SKY_SIZE + SKY_SIZE, SKY_SIZE);
        for (int j = 0; j < SKY_FRONT_WIDTH; j++) {
            const uint8_t texel = src[i * 2 * SKY_SIZE + (j & (SKY_SIZE - 1))];
            r_skyfront[i][j] = texel;
            r_skymask[i][j] = texel ? 0 : 255;
        }
    }
    r_skysource = &r_skyimage[0][0];
}
