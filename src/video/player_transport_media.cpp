/*
 * Hands the transport's busy check and its deferred jobs over to command_wait.
 */
#include "video/player_transport_media.h"

#include "video/command_wait.h"

bool PlayerTransportMedia::busy() const { return command_wait::active(); }

void PlayerTransportMedia::whenFree(std::function<void()> job) { command_wait::whenIdle(&context_, std::move(job)); }
