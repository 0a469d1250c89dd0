// The renderer's reset between tests.
#include "render/render.h"

#include "core/state_snapshot.h"
#include "render/r_alias.h"
#include "render/r_local.h"
#include "render/r_model.h"
#include "render/r_part.h"

void R_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        r_defaulttexture, r_transwater, r_pixbytes, r_colortable16, r_skysource, R_LightStyleValues,
        R_ViewOrigin, R_ViewForward, R_ViewRight, R_ViewUp, shade_colormap, R_PlayerColours,
        R_PlayerColoursLength, R_View, r_viewleaf, r_oldviewleaf, r_last_surfaces_used,
        r_last_surfaces_end, r_last_edges_used, r_visframecount, r_framecount, r_surface_count,
        r_surfaces_on_stack, r_hunk_surfaces, r_hunk_surfaces_end, r_surface_backup,
        r_surface_backup_bytes, r_edge_count, r_hunk_edges, r_edge_backup, r_edge_backup_bytes,
        r_backup_valid, r_proj, r_base_planes, r_view_clip_planes, r_warp_on, r_warp_was_on,
        r_view_changed, r_numsurfs_max, r_numedges_max, currententity, r_current_key, r_in_submodel,
        d_raster, d_alias_resolution_scale, efrag_topnode, r_last_speeds_time, r_view_start_time,
        r_surfaces_built, D_SpanFlushObserver, d_fixed, r_skytime, r_sky_composed, r_sky_shift, d_cache,
        r_cache_thrash, dlight_frame, r_particles, r_num_particles, r_free_particles,
        r_active_particles, r_convergence_point, r_tracer_count, r_sprite_desc, d_alias_colormap,
        r_shade_built_shade, r_shade_built_source, r_alias_header, r_alias_model);
    if (first_values.JustKept()) return;
    first_values.Restore();
}
