/* Drags with the left button as a user's hand would, through wlroots' virtual-pointer protocol: for tests that need
 * real pointer input on a headless wlroots compositor, whose seat has no pointer until a virtual one is made.
 *
 *   wlr-drag WIDTH HEIGHT X Y DX DY
 *
 * WIDTH × HEIGHT is the layout's size; the pointer goes to (X, Y), presses, moves by (DX, DY) in ten steps and
 * releases. Exit status: 0 done, 1 no compositor, 2 usage, 3 the protocol is not offered. */
#include "input-tool.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <stdlib.h>
#include <string.h>

static struct zwlr_virtual_pointer_manager_v1* manager;
static struct wl_seat* seat;

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static uint32_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: wlr-drag WIDTH HEIGHT X Y DX DY\n");
        return 2;
    }
    long v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = strtol(argv[i + 1], NULL, 10);
    struct wl_registry* registry;
    struct wl_display* display = inputToolConnect("wlr-drag", onGlobal, &registry);
    if (!display) return 1;
    if (!manager) {
        fprintf(stderr, "wlr-drag: zwlr_virtual_pointer_manager_v1 is not offered\n");
        return 3;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    /* The seat gains a pointer now: clients make theirs before the first motion, or they miss its enter. */
    inputToolSettle(display, 500);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), (uint32_t)v[2], (uint32_t)v[3], (uint32_t)v[0],
                                            (uint32_t)v[1]);
    zwlr_virtual_pointer_v1_frame(pointer);
    inputToolSettle(display, 200);
    zwlr_virtual_pointer_v1_button(pointer, now(), inputToolLeftButton, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    inputToolSettle(display, 200);
    for (int i = 0; i < inputToolDragSteps; ++i) {
        zwlr_virtual_pointer_v1_motion(pointer, now(), wl_fixed_from_double((double)v[4] / inputToolDragSteps),
                                       wl_fixed_from_double((double)v[5] / inputToolDragSteps));
        zwlr_virtual_pointer_v1_frame(pointer);
        inputToolSettle(display, 50);
    }
    inputToolSettle(display, 200);
    zwlr_virtual_pointer_v1_button(pointer, now(), inputToolLeftButton, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    inputToolSettle(display, 200);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
