// The networking's reset between tests.
#include "net/net.h"

#include "core/state_snapshot.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "net/net_vcr.h"
#include "net/net_wins.h"

void NET_ResetState() {
    // Every global of the subsystem's modules that a run changes. A new
    // module's globals go here, or into a reset of the module's own called from here.
    static StateSnapshot first_values(
        net_clock, net_port, udp_available, tcpip_available, my_tcpip_address, hostname, vcr_file,
        NET_NewConnectionSource, NET_MessageSource, NET_SendObserver, net_landrivers, net_numlandrivers,
        net_drivers, net_numdrivers, server_list, server_list_count, active_connections,
        free_connections, net_connection_pool, net_connection_count, net_poll_list, current_driver,
        net_accepting, net_recording, default_port, search_running, search_quiet, search_include_local,
        search_start_time, search_rows_printed, ipx_available, serial_available, net_reliable_sent,
        net_reliable_received, net_unreliable_sent, net_unreliable_received, net_messagetimeout,
        loopback_client, loopback_server, loopback_pending, vcr_next, net_accepted_count, winsock_users,
        local_address, local_ip_text, current_lan_driver, datagram_driver, ban_address, ban_mask,
        packetsSent, packetsReSent, packetsReceived, receivedDuplicateCount, shortPacketCount,
        droppedDatagrams, datagram_test, datagram_test2);
    if (first_values.JustKept()) return;
    WINS_ResetState();
    first_values.Restore();
}
