/* What the tests' input tools share: the connection with the compositor's globals bound, and the pace of a hand. */
#pragma once

#include <stdio.h>
#include <time.h>
#include <wayland-client.h>

enum { inputToolLeftButton = 0x110 /* BTN_LEFT */, inputToolDragSteps = 10 };

static void inputToolGlobalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

/* Connects to the compositor and runs bind for each of its globals; NULL (said on standard error) when there is no
 * compositor. The registry is the caller's to destroy. */
static struct wl_display* inputToolConnect(const char* tool,
                                           void (*bind)(void*, struct wl_registry*, uint32_t, const char*, uint32_t),
                                           struct wl_registry** registry)
{
    static struct wl_registry_listener listener = {NULL, inputToolGlobalRemove};
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "%s: no Wayland compositor\n", tool);
        return NULL;
    }
    listener.global = bind;
    *registry = wl_display_get_registry(display);
    wl_registry_add_listener(*registry, &listener, NULL);
    wl_display_roundtrip(display);
    return display;
}

/* Sends what is queued, and gives the clients time to take it, as a hand's movements would. */
static void inputToolSettle(struct wl_display* display, long ms)
{
    wl_display_roundtrip(display);
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, NULL);
}
