// Span generation: the frame's edges swept line by line in an active list kept
// sorted by screen x, with a stack of the surfaces under the current pixel
// ordered by key. Each change of the top surface closes a span of the one that
// stops showing. Every line is swept for opaque surfaces and, where it may
// matter, again for the translucent ones (sorted against everything, spans
// only where on top). Spans
// gather per surface in a fixed buffer handed to the rasteriser whenever it
// runs low and at the end of the frame.
//
// Contract: no span leaves the view rectangle (edge columns are kept within
// the line, edges past the tail are not walked) and no line can overrun the
// buffer (it is flushed with room for two spans per column, and checked
// before every span).
#include <cstring>

#include "core/console.h"
#include "render/r_local.h"

int32_t r_current_line;
float r_current_line_f;

namespace {

// The fixed edges around the active ones: head, edges, tail, after-tail,
// sentinel. The head's u is the smallest and the tail's the largest any edge
// holds, so the walks need no end-of-list tests; the after-tail's u (-1) is
// below everything and stops the stepping.
ScanEdge edge_head, edge_tail, edge_aftertail, edge_sentinel;
int32_t line_start, line_end;  // columns of the head and the tail

// The span buffer of the current R_ScanEdgeList call.
ScanSpan* span_base;
ScanSpan* span_next;
ScanSpan* span_full;   // flush once the next free span reaches it
int32_t scan_pass;

void (*generate_spans)();

// The second sweep can be skipped where it could change nothing: it draws
// only translucent surfaces, and where every surface of a line entered
// (0 -> 1) and left (1 -> 0) in turn it leaves the span states exactly as
// the first sweep did, all 0. A line breaks that when a translucent surface
// is met or a state steps any other way; it then gets its second sweep, and
// should that leave a state other than 0, every later line of the frame does.
bool line_irregular;
bool states_dirty;

ScanSurface* Background() { return &r_surfaces[1]; }

// The edge's column, kept inside the line: an edge stepped a little left of
// the view's border must not start a span outside it. (One stepped past the
// right border falls behind the tail and is not walked.)
int32_t EdgeColumn(const ScanEdge* edge) {
    const int32_t column = edge->u >> 20;
    return column < line_start ? line_start : column;
}

void ClearSurfaceSpans() {
    for (ScanSurface* s = r_surfaces + 1; s < r_surface_next; s++) s->spans = nullptr;
    span_next = span_base;
}

void FlushSpans() {
    D_RenderSurfaceSpans(scan_pass);
    ClearSurfaceSpans();
}

void EmitSpan(ScanSurface* surface, int32_t start, int32_t end) {
    // The line-end flush leaves room for every span of a line; this only
    // guards the buffer should a line ever emit more.
    if (span_next >= span_base + SPAN_BUFFER_SIZE) FlushSpans();
    ScanSpan* span = span_next++;
    span->u = start;
    span->v = r_current_line;
    span->count = end - start;
    span->next = surface->spans;
    surface->spans = span;
}

void LinkInFront(ScanSurface* s, ScanSurface* t) {
    s->next = t;
    s->prev = t->prev;
    t->prev->next = s;
    t->prev = s;
}

void Unlink(ScanSurface* s) {
    s->next->prev = s->prev;
    s->prev->next = s->next;
}

void ResetStack() {
    ScanSurface* background = Background();
    background->next = background;
    background->prev = background;
    background->last_u = line_start;
}

// Two brush-entity faces with equal keys: s is in front of t where the edge
// crosses the line when clearly nearer, or about as near and steeper in u.
bool NearerAtEdge(const ScanSurface* s, const ScanSurface* t, const ScanEdge* edge) {
    const double fu = ((double)edge->u - 0xFFFFF) / 1048576.0;
    const double fv = r_current_line_f;
    const double s_zi = s->zi_origin + fv * s->zi_step_v + fu * s->zi_step_u;
    const double t_zi = t->zi_origin + fv * t->zi_step_v + fu * t->zi_step_u;
    if (s_zi * 0.99 >= t_zi) return true;
    return s_zi * 1.01 >= t_zi && s->zi_step_u >= t->zi_step_u;
}

// s goes on top of the stack at the edge; t (the old top) gets its span so far
// when `emit_t` says so.
void PutOnTop(ScanSurface* s, ScanSurface* t, const ScanEdge* edge, bool emit_t) {
    const int32_t column = EdgeColumn(edge);
    if (column > t->last_u && emit_t) EmitSpan(t, t->last_u, column);
    s->last_u = column;
    LinkInFront(s, t);
}

// ---- Active edge list -----------------------------------------------------------

// The new edges arrive sorted by u; each search starts where the last one
// stopped. None passes the tail, whose u is above every clamped edge.
void R_InsertEdges(ScanEdge* edge, ScanEdge* position) {
    while (edge) {
        ScanEdge* following = edge->next;
        while (position != &edge_tail && position->u < edge->u) position = position->next;
        edge->next = position;
        edge->prev = position->prev;
        position->prev->next = edge;
        position->prev = edge;
        edge = following;
    }
}

// An unlinked edge loses its links, so a chain naming it twice, or naming an
// edge never inserted, is caught rather than corrupting the list.
void R_RemoveEdgesAtLine(ScanEdge* chain) {
    for (ScanEdge* edge = chain; edge; edge = edge->next_remove) {
        if (!edge->next || !edge->prev) {
            Con_Printf("Bad!!!!");
            return;
        }
        edge->next->prev = edge->prev;
        edge->prev->next = edge->next;
        edge->next = nullptr;
        edge->prev = nullptr;
    }
}

// Steps every active edge to the next line and moves the few that crossed a
// neighbour back into order.
void R_StepEdges(ScanEdge* edge) {
    for (;;) {
        edge->u = (int32_t)((uint32_t)edge->u + (uint32_t)edge->u_step);
        if (edge->u >= edge->prev->u) {
            edge = edge->next;
            continue;
        }
        if (edge == &edge_aftertail) return;
        ScanEdge* following = edge->next;
        edge->prev->next = following;
        following->prev = edge->prev;
        // The predecessor is above it; never go back past the head.
        ScanEdge* at = edge->prev;
        while (at != &edge_head && at->u > edge->u) at = at->prev;
        edge->next = at->next;
        edge->prev = at;
        at->next->prev = edge;
        at->next = edge;
        edge = following;
        if (edge == &edge_tail) return;
    }
}

// ---- Opaque sweep ------------------------------------------------------------------

void R_SpanEnterEdge(ScanEdge* edge) {
    if (!edge->surfaces[1]) return;
    ScanSurface* s = &r_surfaces[edge->surfaces[1]];
    if (s->flags & SURF_TRANSLUCENT) {  // the second sweep's
        line_irregular = true;
        return;
    }
    if (++s->span_state != 1) {
        line_irregular = true;
        return;
    }

    ScanSurface* t = Background()->next;
    if (s->key < t->key || (s->in_submodel && s->key == t->key && NearerAtEdge(s, t, edge))) {
        PutOnTop(s, t, edge, !(t->flags & SURF_TRANSLUCENT));
        return;
    }
    do {
        t = t->next;
    } while (s->key >= t->key);
    LinkInFront(s, t);
}

void R_SpanLeaveEdge(ScanSurface* s, ScanEdge* edge) {
    // A trailing edge met before the leading one: the surface enters at its
    // leading edge.
    if (--s->span_state != 0) {
        s->span_state = 0;
        line_irregular = true;
        return;
    }
    if (s == Background()->next) {
        const int32_t column = EdgeColumn(edge);
        if (column > s->last_u && !(s->flags & SURF_TRANSLUCENT)) EmitSpan(s, s->last_u, column);
        s->next->last_u = column;
    }
    Unlink(s);
}

void ClearStackStates() {
    ScanSurface* background = Background();
    for (ScanSurface* s = background->next; s != background; s = s->next) s->span_state = 0;
    background->span_state = 0;
}

void R_CloseLineSpans() {
    ScanSurface* t = Background()->next;
    if (line_end > t->last_u && !(t->flags & SURF_TRANSLUCENT)) EmitSpan(t, t->last_u, line_end);
    ClearStackStates();
}

// ---- Translucent sweep ---------------------------------------------------------------

void R_SpanEnterEdgeTranslucent(ScanEdge* edge) {
    if (!edge->surfaces[1]) return;
    ScanSurface* s = &r_surfaces[edge->surfaces[1]];
    if (++s->span_state != 1) return;

    ScanSurface* t = Background()->next;
    if (s->key < t->key || (s->in_submodel && s->key == t->key && NearerAtEdge(s, t, edge))) {
        PutOnTop(s, t, edge, (t->flags & SURF_TRANSLUCENT) != 0);
        return;
    }
    for (;;) {
        t = t->next;
        if (s->key > t->key) continue;
        if (s->key == t->key) {
            if (s->in_submodel && NearerAtEdge(s, t, edge)) break;
            continue;
        }
        break;
    }
    LinkInFront(s, t);
}

void R_SpanLeaveEdgeTranslucent(ScanSurface* s, ScanEdge* edge) {
    if (--s->span_state != 0) return;
    if (s == Background()->next) {
        const int32_t column = EdgeColumn(edge);
        if (column > s->last_u && (s->flags & SURF_TRANSLUCENT)) EmitSpan(s, s->last_u, column);
        s->next->last_u = column;
    }
    Unlink(s);
}

void R_CloseLineSpansTranslucent() {
    ScanSurface* t = Background()->next;
    if (line_end > t->last_u && (t->flags & SURF_TRANSLUCENT)) EmitSpan(t, t->last_u, line_end);
    ClearStackStates();
}

// After a second sweep: whether a surface of the line kept a state other
// than 0 (surfaces no edge of the line names were not touched).
bool LineLeftStates() {
    for (const ScanEdge* edge = edge_head.next; edge != &edge_tail; edge = edge->next) {
        if (edge->surfaces[0] && r_surfaces[edge->surfaces[0]].span_state != 0) return true;
        if (edge->surfaces[1] && r_surfaces[edge->surfaces[1]].span_state != 0) return true;
    }
    return false;
}

void R_GenerateSpansForward() {
    line_irregular = false;
    ResetStack();
    for (ScanEdge* edge = edge_head.next; edge != &edge_tail; edge = edge->next) {
        if (edge->surfaces[0]) {
            R_SpanLeaveEdge(&r_surfaces[edge->surfaces[0]], edge);
            if (!edge->surfaces[1]) continue;
        }
        R_SpanEnterEdge(edge);
    }
    R_CloseLineSpans();
    if (!line_irregular && !states_dirty) return;

    ResetStack();
    for (ScanEdge* edge = edge_head.next; edge != &edge_tail; edge = edge->next) {
        if (edge->surfaces[0]) {
            R_SpanLeaveEdgeTranslucent(&r_surfaces[edge->surfaces[0]], edge);
            if (!edge->surfaces[1]) continue;
        }
        R_SpanEnterEdgeTranslucent(edge);
    }
    R_CloseLineSpansTranslucent();
    if (!states_dirty) states_dirty = LineLeftStates();
}

// ---- Back-to-front order (debugging) ---------------------------------------------------

void R_SpanEnterEdgeReverse(ScanEdge* edge) {
    ScanSurface* s = &r_surfaces[edge->surfaces[1]];
    if (++s->span_state != 1) return;

    ScanSurface* t = Background()->next;
    if (s->key > t->key || (s->in_submodel && s->key == t->key)) {
        PutOnTop(s, t, edge, true);
        return;
    }
    do {
        t = t->next;
    } while (s->key < t->key || (s->key == t->key && !s->in_submodel));
    LinkInFront(s, t);
}

void R_GenerateSpansReverse() {
    ResetStack();
    for (ScanEdge* edge = edge_head.next; edge != &edge_tail; edge = edge->next) {
        if (edge->surfaces[0]) R_SpanLeaveEdge(&r_surfaces[edge->surfaces[0]], edge);
        if (edge->surfaces[1]) R_SpanEnterEdgeReverse(edge);
    }
    R_CloseLineSpans();
}

void SetUpFixedEdges() {
    const int32_t left = R_View.view_rect.x;
    const int32_t right = R_View.right;

    edge_head.u = (int32_t)((uint32_t)left << 20);
    edge_head.u_step = 0;
    edge_head.prev = nullptr;
    edge_head.next = &edge_tail;
    edge_head.surfaces[0] = 0;
    edge_head.surfaces[1] = 1;

    edge_tail.u = (int32_t)(((uint32_t)right << 20) + 0xFFFFF);
    edge_tail.u_step = 0;
    edge_tail.prev = &edge_head;
    edge_tail.next = &edge_aftertail;
    edge_tail.surfaces[0] = 1;
    edge_tail.surfaces[1] = 0;

    edge_aftertail.u = -1;
    edge_aftertail.u_step = 0;
    edge_aftertail.prev = &edge_tail;
    edge_aftertail.next = &edge_sentinel;
    edge_aftertail.surfaces[0] = 0;
    edge_aftertail.surfaces[1] = 0;

    edge_sentinel.u = (int32_t)0xD0000000u;
    edge_sentinel.u_step = 0;
    edge_sentinel.prev = &edge_aftertail;
    edge_sentinel.next = nullptr;

    line_start = edge_head.u >> 20;
    line_end = edge_tail.u >> 20;
}

void ScanLine(int32_t line) {
    r_current_line = line;
    r_current_line_f = (float)line;
    Background()->span_state = 1;
    if (r_new_edges[line]) R_InsertEdges(r_new_edges[line], edge_head.next);
    generate_spans();
}

}  // namespace

void R_BeginEdgeList() {
    r_edge_next = r_edges;
    r_edge_end = r_edges + r_edge_count;

    r_surface_next = r_surfaces + 2;
    // The array may be a fresh stack frame: nothing of the background may be
    // left over, its face least of all.
    ScanSurface* background = Background();
    std::memset(background, 0, sizeof *background);
    background->flags = SURF_BACKGROUND;

    if (r_draworder.value) {
        generate_spans = R_GenerateSpansReverse;
        background->key = 0;
        r_current_key = 1;
    } else {
        generate_spans = R_GenerateSpansForward;
        background->key = 0x7FFFFFFF;
        r_current_key = 0;
    }

    for (int32_t line = R_View.view_rect.y; line < R_View.bottom; line++) {
        r_new_edges[line] = nullptr;
        r_new_edges_last[line] = nullptr;
        r_remove_edges[line] = nullptr;
    }
}

void R_ScanEdgeList(int pass) {
    alignas(32) ScanSpan span_buffer[SPAN_BUFFER_SIZE];
    span_base = span_buffer;
    span_next = span_buffer;
    // Both sweeps of a line may emit a span per column.
    const int32_t room = 2 * R_View.view_rect.width + 1;
    span_full = span_buffer + (room < SPAN_BUFFER_SIZE ? SPAN_BUFFER_SIZE - room : 0);
    scan_pass = pass;
    // Every surface starts the frame with a span state of 0.
    states_dirty = false;
    SetUpFixedEdges();

    const int32_t top = R_View.view_rect.y;
    const int32_t bottom = R_View.bottom;
    for (int32_t line = top; line < bottom - 1; line++) {
        ScanLine(line);
        if (span_next >= span_full) {
            R_ExtraSoundUpdate();
            FlushSpans();
        }
        if (r_remove_edges[line]) R_RemoveEdgesAtLine(r_remove_edges[line]);
        if (edge_head.next != &edge_tail) R_StepEdges(edge_head.next);
    }
    if (bottom > top) ScanLine(bottom - 1);
    D_RenderSurfaceSpans(pass);

    // Nothing may point into this frame's buffer once it returns.
    ClearSurfaceSpans();
    span_base = span_next = span_full = nullptr;
}
