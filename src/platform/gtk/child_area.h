// Child windows with the gtk back end: a WS_CHILD window is an area (an
// overlay holding a drawing area) placed in its parent's overlay at its
// client position. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "platform/window.h"

bool GtkIsChildArea(void* native);
void* GtkCreateChildArea(PlatWnd hwnd, const PlatWindowDesc& desc);
void GtkDestroyChildArea(void* native);
void GtkShowChildArea(void* native, int32_t cmd);
void GtkSetPosChildArea(void* native, int32_t x, int32_t y, int32_t w, int32_t h, bool move, bool size);
void GtkQueueChildRedraw(void* native);
// The overlay that holds a window's children: a top-level window's overlay or
// a child area's own; null for anything else.
GtkWidget* GtkOverlayOfNative(void* native);
// A top-level window's overlay (backend.cpp); null when native is none.
GtkWidget* GtkToplevelOverlay(void* native);
// Paints a window's framebuffer (black where it has none) (backend.cpp).
void GtkPaintFramebuffer(cairo_t* cr, PlatWnd hwnd);
