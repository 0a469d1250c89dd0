// The screen side's reset between tests (video, drawing, status bar, menus).
#include "screen/screen.h"

#include "client/view.h"
#include "core/state_snapshot.h"
#include "screen/draw.h"
#include "screen/menu.h"
#include "screen/sbar.h"
#include "screen/vid.h"

void Screen_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        vid, scr_loading_freeze, scr_copy_top, scr_notify_clears, scr_center_time_left, loading_stage,
        loading_steps_total, loading_steps_done, vid_minimized, scr_skip_update, m_failure_reason,
        m_failure_return, m_failure_state, menu_state, scr_view_rect, viewsize, stylus_down,
        stylus_yaw_rate, stylus_base_yaw, scr_fov, scr_sb_lines, menu_cachepics, menu_numcachepics,
        draw_res, scr_freeze_time, scr_loading_plaque, scr_modal_active, scr_modal_text,
        scr_initialised, scr_con_lines, scr_con_target, scr_full_clears, scr_top_clears,
        scr_console_clears, scr_center_text, scr_center_start, scr_center_lines, scr_plaque_drawn,
        scr_pause_started, scr_pause_target, scr_pause_position, scr_turtle_count, scr_last_check,
        scr_icons, scr_line_count, sb_height, sb_target_height, sb_redraw_count, sb_info_shown,
        sb_scores_shown, sb_digits, sb_colon, sb_slash, sb_chain_pos, sb_frag_order, sb_frag_count,
        sb_ring_icon_y, sb_artifact_x, sb_prev_artifact_flags, inv_strip_open, inv_strip_until,
        scr_objectives, scr_finale_budget, m_title_pos, m_demo_resume);
    if (first_values.JustKept()) return;
    VID_ResetState();
    first_values.Restore();
}
