// Device layer: drawing into windows. Window drawing lands in display memory
// (windows sit in screen coordinates), memory contexts draw into bitmaps.
#include <cstring>
#include <vector>

#include "platform/dev_gx.h"
#include "platform/dev_internal.h"

// Draws fills, copies and text for windows and memory contexts along one path: a handle is checked
// by its magic, the context is turned into a Surface, and PutPixel shifts and clips each pixel.
// Brushes, fonts and bitmaps live in one list and contexts in another, so Dev_ResetGdi can free
// whatever callers left behind. A context points at what is selected into it and owns none of it.
// Window contexts write straight into the display memory, with no buffer between.
enum GdiKind : uint32_t { GDI_BRUSH = 1, GDI_BITMAP, GDI_FONT };
// One struct serves all three kinds, and kind tells which fields count. The rest stay zero or
// empty, as NewObject value-initialises it.
struct GdiObject {
    uint32_t magic;
    GdiKind kind;
    bool stock;
    DevColor color;                 // brush
    int width, height;              // bitmap
    std::vector<uint16_t> pixels;   // bitmap
    int32_t font_height, font_weight;
};
static constexpr uint32_t GDI_MAGIC = 0x47444930;

struct DevDeviceContext {
    uint32_t magic;
    DevWnd window;        // null: a memory context
    GdiObject* bitmap;    // memory context's selected bitmap
    GdiObject* font;
    GdiObject* brush;
    DevColor text_color;
    int bk_mode;
};
static constexpr uint32_t DC_MAGIC = 0x44435830;

// Held through pointers that stay reachable for the life of the process.
static std::vector<GdiObject*>& objects = *new std::vector<GdiObject*>;
static std::vector<DevDeviceContext*>& contexts = *new std::vector<DevDeviceContext*>;
static GdiObject* stock_brushes[2];

// Gives null for a null handle and for a deleted object. A deleted one can still be checked
// because DevGdi_DeleteObject leaves its memory allocated until Dev_ResetGdi.
static GdiObject* Obj(DevGdiObject o) {
    GdiObject* g = static_cast<GdiObject*>(o);
    return (g && g->magic == GDI_MAGIC) ? g : nullptr;
}
static DevDeviceContext* Ctx(DevDC dc) { return (dc && dc->magic == DC_MAGIC) ? dc : nullptr; }

static GdiObject* NewObject(GdiKind kind) {
    GdiObject* g = new GdiObject();
    g->magic = GDI_MAGIC;
    g->kind = kind;
    objects.push_back(g);
    return g;
}

void Dev_ResetGdi() {
    for (GdiObject* g : objects) delete g;
    for (DevDeviceContext* c : contexts) delete c;
    objects.clear();
    contexts.clear();
    // These pointed at objects just deleted; once cleared, the next DevGdi_GetStockObject makes
    // new ones.
    stock_brushes[0] = stock_brushes[1] = nullptr;
}

// DevColor holds red in its low byte while 5:6:5 has red on top, so the channels swap ends as
// their low bits drop. Example: 0x0080FF is red 255, green 128, blue 0, giving 31 << 11 | 32 << 5
// = 0xFC00.
static uint16_t To565(DevColor c) {
    uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The surface a context draws on, with its origin in that surface.
struct Surface {
    uint16_t* pixels;
    int width, height;
    int origin_x, origin_y;
    DevRect clip;   // in surface coordinates
};

static bool SurfaceOf(DevDeviceContext* dc, Surface* s) {
    if (dc->window) {
        DevRect r;
        if (!DevWin_GetWindowRect(dc->window, &r)) return false;
        s->pixels = DevGx_DisplayMemory();
        s->width = DEV_DISPLAY_WIDTH;
        s->height = DEV_DISPLAY_HEIGHT;
        s->origin_x = r.left;
        s->origin_y = r.top;
        s->clip = r;
    } else {
        if (!dc->bitmap) return false;
        s->pixels = dc->bitmap->pixels.data();
        s->width = dc->bitmap->width;
        s->height = dc->bitmap->height;
        s->origin_x = s->origin_y = 0;
        s->clip = {0, 0, s->width, s->height};
    }
    // Only the clip is cut to the surface; the origin stays. For a window whose left edge is at
    // -10 the clip starts at 0, so window column 10 lands in display column 0 and columns 0 to 9
    // are dropped.
    if (s->clip.left < 0) s->clip.left = 0;
    if (s->clip.top < 0) s->clip.top = 0;
    if (s->clip.right > s->width) s->clip.right = s->width;
    if (s->clip.bottom > s->height) s->clip.bottom = s->height;
    return true;
}

// Takes coordinates relative to the context's origin. In a window at left 0, top 26, pixel (5, 3)
// becomes (5, 29), index 29 * 240 + 5 = 6965. The clip was already cut to the surface, so one test
// covers both limits.
static void PutPixel(const Surface& s, int x, int y, uint16_t p) {
    x += s.origin_x;
    y += s.origin_y;
    if (x < s.clip.left || x >= s.clip.right || y < s.clip.top || y >= s.clip.bottom) return;
    s.pixels[y * s.width + x] = p;
}

static DevDeviceContext* NewContext(DevWnd window) {
    DevDeviceContext* dc = new DevDeviceContext();
    dc->magic = DC_MAGIC;
    dc->window = window;
    dc->text_color = 0;
    dc->bk_mode = DEV_OPAQUE;
    contexts.push_back(dc);
    return dc;
}

DevDC DevGdi_BeginPaint(DevWnd window, DevPaintStruct* paint) {
    DevDC dc = NewContext(window);
    DevRect r{0, 0, 0, 0};
    DevWin_GetWindowRect(window, &r);
    if (paint) {
        paint->dc = dc;
        paint->erase = false;
        paint->paint_rect = {0, 0, r.right - r.left, r.bottom - r.top};
    }
    DevWin_DefWindowProc(window, DEV_WM_PAINT, 0, 0);  // validates the window
    return dc;
}

bool DevGdi_EndPaint(DevWnd window, const DevPaintStruct* paint) {
    if (paint) DevGdi_DeleteDC(paint->dc);
    return true;
}

DevDC DevGdi_GetDC(DevWnd window) { return NewContext(window); }
int DevGdi_ReleaseDC(DevWnd window, DevDC dc) { return DevGdi_DeleteDC(dc) ? 1 : 0; }
DevDC DevGdi_CreateCompatibleDC(DevDC dc) { return NewContext(nullptr); }

bool DevGdi_DeleteDC(DevDC dc) {
    DevDeviceContext* c = Ctx(dc);
    if (!c) return false;
    c->magic = 0;
    for (size_t i = 0; i < contexts.size(); i++)
        if (contexts[i] == c) {
            // Taken off the list before the delete, or Dev_ResetGdi would free it a second time.
            contexts.erase(contexts.begin() + (long)i);
            break;
        }
    delete c;
    return true;
}

DevGdiObject DevGdi_LoadBitmap(DevInstance instance, int resource) {
    const DevResources* r = Dev_Resources();
    if (!r) return nullptr;
    for (int i = 0; i < r->bitmap_count; i++) {
        const DevBitmapResource& b = r->bitmaps[i];
        if (b.id != resource || b.width <= 0 || b.height <= 0 || !b.pixels) continue;
        GdiObject* g = NewObject(GDI_BITMAP);
        g->width = b.width;
        g->height = b.height;
        // The object gets its own copy, so drawing into it through a memory context leaves the
        // resource as it was.
        g->pixels.assign(b.pixels, b.pixels + (size_t)b.width * b.height);
        return g;
    }
    return nullptr;
}

DevGdiObject DevGdi_GetStockObject(int which) {
    int i = which == DEV_BLACK_BRUSH ? 1 : 0;
    if (!stock_brushes[i]) {
        stock_brushes[i] = NewObject(GDI_BRUSH);
        stock_brushes[i]->stock = true;
        stock_brushes[i]->color = i ? DevRGB(0, 0, 0) : DevRGB(255, 255, 255);
    }
    return stock_brushes[i];
}

DevGdiObject DevGdi_CreateSolidBrush(DevColor color) {
    GdiObject* g = NewObject(GDI_BRUSH);
    g->color = color;
    return g;
}

DevGdiObject DevGdi_CreateFont(int32_t height, int32_t weight, uint8_t charset, const DevWChar* face) {
    GdiObject* g = NewObject(GDI_FONT);
    g->font_height = height;
    g->font_weight = weight;
    return g;
}

// Each kind has its own slot in the context. The result is what that slot held, for the caller to
// put back later; it is null the first time, as a new context has nothing selected, and also when
// either handle is invalid.
DevGdiObject DevGdi_SelectObject(DevDC dc, DevGdiObject object) {
    DevDeviceContext* c = Ctx(dc);
    GdiObject* g = Obj(object);
    if (!c || !g) return nullptr;
    GdiObject* previous = nullptr;
    switch (g->kind) {
    case GDI_BITMAP: previous = c->bitmap; c->bitmap = g; break;
    case GDI_FONT: previous = c->font; c->font = g; break;
    case GDI_BRUSH: previous = c->brush; c->brush = g; break;
    }
    return previous;
}

bool DevGdi_DeleteObject(DevGdiObject object) {
    GdiObject* g = Obj(object);
    if (!g || g->stock) return false;
    g->magic = 0;
    // The pixels go now, but the object stays in the list until Dev_ResetGdi, its magic cleared so
    // that Obj turns the handle away.
    g->pixels.clear();
    return true;
}

// Copies without conversion, as both surfaces are 5:6:5. Positions outside the source's clip are
// skipped and leave the destination untouched, and PutPixel clips the other side. With a source
// bitmap 16 wide, sx 10 and width 20, just the first 6 columns are written.
bool DevGdi_BitBlt(DevDC dest, int x, int y, int width, int height, DevDC source, int sx, int sy, uint32_t rop) {
    DevDeviceContext* d = Ctx(dest);
    DevDeviceContext* s = Ctx(source);
    Surface ds, ss;
    if (!d || !s || !SurfaceOf(d, &ds) || !SurfaceOf(s, &ss)) return false;
    for (int row = 0; row < height; row++) {
        int syy = sy + row + ss.origin_y;
        if (syy < ss.clip.top || syy >= ss.clip.bottom) continue;
        for (int col = 0; col < width; col++) {
            int sxx = sx + col + ss.origin_x;
            if (sxx < ss.clip.left || sxx >= ss.clip.right) continue;
            PutPixel(ds, x + col, y + row, ss.pixels[syy * ss.width + sxx]);
        }
    }
    return true;
}

int DevGdi_FillRect(DevDC dc, const DevRect* rect, DevGdiObject brush) {
    DevDeviceContext* c = Ctx(dc);
    GdiObject* b = Obj(brush);
    Surface s;
    if (!c || !b || !rect || !SurfaceOf(c, &s)) return 0;
    uint16_t p = To565(b->color);
    // The right and bottom edges are exclusive: left 2 and right 5 fill columns 2, 3 and 4. An
    // empty rectangle fills nothing and still gives 1.
    for (int y = rect->top; y < rect->bottom; y++)
        for (int x = rect->left; x < rect->right; x++) PutPixel(s, x, y, p);
    return 1;
}

DevColor DevGdi_SetTextColor(DevDC dc, DevColor color) {
    DevDeviceContext* c = Ctx(dc);
    if (!c) return 0;
    DevColor previous = c->text_color;
    c->text_color = color;
    return previous;
}

// The mode is stored and handed back but changes no drawing: DrawGlyphs sets the glyphs' own
// pixels and leaves the background alone.
int DevGdi_SetBkMode(DevDC dc, int mode) {
    DevDeviceContext* c = Ctx(dc);
    if (!c) return 0;
    int previous = c->bk_mode;
    c->bk_mode = mode;
    return previous;
}

// The built-in face: 7-row glyphs for what the device's clock shows (digits,
// '/', ':', '-', '.' and the space), each as wide as its rows and followed by
// one clear column, so "12/31" and "23:59" fit the clock's 30 columns. A
// font's cell is its height; the glyphs sit in its middle rows.
struct FaceGlyph {
    DevWChar ch;
    const char* rows[7];
};
// The space must stay in this table, since DrawGlyphs draws it for characters without a glyph. A
// glyph's rows must be equally long, because its width is taken from the first row.
static const FaceGlyph FACE[] = {
    {u'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {u'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {u'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {u'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {u'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {u'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {u'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {u'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {u'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {u'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {u'/', {"..#", "..#", ".#.", ".#.", ".#.", "#..", "#.."}},
    {u':', {".", "#", ".", ".", ".", "#", "."}},
    {u'-', {"...", "...", "...", "###", "...", "...", "..."}},
    {u'.', {".", ".", ".", ".", ".", ".", "#"}},
    {u' ', {"..", "..", "..", "..", "..", "..", ".."}},
};
static constexpr int FACE_ROWS = 7;

static const FaceGlyph* Glyph(DevWChar ch) {
    for (const FaceGlyph& g : FACE)
        if (g.ch == ch) return &g;
    return nullptr;
}

// Draws up to count characters, stopping early at a zero, and gives the columns advanced: "12/31"
// takes 6 + 6 + 4 + 6 + 6 = 28.
static int DrawGlyphs(DevDeviceContext* c, int x, int y, const DevRect* clip, const DevWChar* text, uint32_t count) {
    Surface s;
    if (!SurfaceOf(c, &s)) return 0;
    if (clip) {
        // The caller's rectangle is relative to the context and the surface's clip is not, so it
        // is shifted first. The tighter edge then wins on each side, so a large rectangle cannot
        // widen the clip.
        DevRect r{clip->left + s.origin_x, clip->top + s.origin_y, clip->right + s.origin_x, clip->bottom + s.origin_y};
        if (r.left > s.clip.left) s.clip.left = r.left;
        if (r.top > s.clip.top) s.clip.top = r.top;
        if (r.right < s.clip.right) s.clip.right = r.right;
        if (r.bottom < s.clip.bottom) s.clip.bottom = r.bottom;
    }
    const int height = c->font ? c->font->font_height : FACE_ROWS;
    // Centres the 7 rows in the font's cell, an odd row going above: height 12 gives (12 - 7 + 1)
    // / 2 = 3 rows above and 2 below. A cell of 7 rows or less starts at y.
    const int top = y + (height > FACE_ROWS ? (height - FACE_ROWS + 1) / 2 : 0);
    uint16_t p = To565(c->text_color);
    int pen = x;
    for (uint32_t i = 0; i < count && text[i]; i++) {
        const FaceGlyph* g = Glyph(text[i]);
        if (!g) g = Glyph(u' ');
        const int width = (int)strlen(g->rows[0]);
        for (int row = 0; row < FACE_ROWS; row++)
            for (int col = 0; col < width; col++)
                if (g->rows[row][col] == '#') PutPixel(s, pen + col, top + row, p);
        pen += width + 1;
    }
    return pen - x;
}

bool DevGdi_ExtTextOut(DevDC dc, int x, int y, uint32_t options, const DevRect* rect,
                       const DevWChar* text, uint32_t count, const int* spacing) {
    DevDeviceContext* c = Ctx(dc);
    if (!c || !text) return false;
    DrawGlyphs(c, x, y, (options & DEV_ETO_CLIPPED) ? rect : nullptr, text, count);
    return true;
}

int DevGdi_DrawText(DevDC dc, const DevWChar* text, int count, DevRect* rect, uint32_t format) {
    DevDeviceContext* c = Ctx(dc);
    if (!c || !text || !rect) return 0;
    // A negative count means the text runs to its terminating zero.
    uint32_t n = count < 0 ? (uint32_t)DevSys_WideLength(text) : (uint32_t)count;
    DrawGlyphs(c, rect->left, rect->top, (format & DEV_DT_NOCLIP) ? nullptr : rect, text, n);
    return 10;
}
