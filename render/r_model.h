// What the model loaders take from the renderer: the default texture, the
// sky layers built from a level's sky texture, the translucent-water switch
// and the pixel size (with its colour table) of skins and sprite frames.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "game/model.h"

// 16 x 16 checkerboard of palette indexes 0 and 255 with four mip levels; every
// texinfo without a texture points at it.
extern BspTexture* r_defaulttexture;
// Non-zero: the faces of the texture "*rtex078" are translucent.
extern Cvar r_transwater;
// Bytes per pixel of skins and sprite frames (1 on this device).
extern int32_t r_pixbytes;
// The 16-bit colour of each palette index, used when r_pixbytes is 2.
extern uint16_t r_colortable16[256];

constexpr int SKY_SIZE = 128;
constexpr int SKY_FRONT_WIDTH = 131;
// Rows of 256: bytes 0..127 the composed sky, 128..255 the back layer.
extern uint8_t r_skyimage[SKY_SIZE][2 * SKY_SIZE];
// The front layer (columns 128..130 repeat 0..2) and its mask (255: transparent).
extern uint8_t r_skyfront[SKY_SIZE][SKY_FRONT_WIDTH];
extern uint8_t r_skymask[SKY_SIZE][SKY_FRONT_WIDTH];
// The start of the sky image once a sky texture was loaded, else null.
extern uint8_t* r_skysource;

// Builds r_defaulttexture on the hunk ("notexture").
void R_InitDefaultTexture();
// Builds the sky layers from the texture's first mip level read as 256 x 128
// texels; the loader makes sure the level holds that many.
void R_LoadSkyTexture(BspTexture* texture);
