/* Input as a user's hand would give it, through KWin's org_kde_kwin_fake_input: for tests that need real input on a
 * headless KWin. KWin offers the interface only when its permission checks are off.
 *
 *   kde-fake-input                  moves the pointer by a few pixels
 *   kde-fake-input drag X Y DX DY   goes to (X, Y), presses the left button, moves by (DX, DY) in ten steps, releases
 *
 * Exit status: 0 sent, 1 no compositor, 2 usage, 3 the interface (or the version a drag needs) is not offered. */
#include "fake-input-client-protocol.h"
#include "input-tool.h"

#include <stdlib.h>
#include <string.h>

enum { absoluteSince = 3 };

static struct org_kde_kwin_fake_input* fakeInput;
static uint32_t fakeInputVersion;

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        fakeInputVersion = version < absoluteSince ? version : absoluteSince;
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fakeInputVersion);
    }
}

static void drag(struct wl_display* display, const long v[4])
{
    org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int((int)v[0]),
                                                    wl_fixed_from_int((int)v[1]));
    inputToolSettle(display, 300);
    org_kde_kwin_fake_input_button(fakeInput, inputToolLeftButton, WL_POINTER_BUTTON_STATE_PRESSED);
    inputToolSettle(display, 200);
    for (int i = 0; i < inputToolDragSteps; ++i) {
        org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_double((double)v[2] / inputToolDragSteps),
                                               wl_fixed_from_double((double)v[3] / inputToolDragSteps));
        inputToolSettle(display, 50);
    }
    inputToolSettle(display, 200);
    org_kde_kwin_fake_input_button(fakeInput, inputToolLeftButton, WL_POINTER_BUTTON_STATE_RELEASED);
    inputToolSettle(display, 200);
}

int main(int argc, char** argv)
{
    const int dragging = argc == 6 && strcmp(argv[1], "drag") == 0;
    if (argc != 1 && !dragging) {
        fprintf(stderr, "usage: kde-fake-input [drag X Y DX DY]\n");
        return 2;
    }
    struct wl_registry* registry;
    struct wl_display* display = inputToolConnect("kde-fake-input", onGlobal, &registry);
    if (!display) return 1;
    if (!fakeInput || (dragging && fakeInputVersion < absoluteSince)) {
        fprintf(stderr, "kde-fake-input: org_kde_kwin_fake_input (version %d) is not offered\n",
                dragging ? absoluteSince : 1);
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "kde-fake-input", "test input");
    if (dragging) {
        long v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = strtol(argv[i + 2], NULL, 10);
        drag(display, v);
    } else {
        org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_int(3), wl_fixed_from_int(3));
        wl_display_roundtrip(display);
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
