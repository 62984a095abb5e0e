// The desktop movie player: GStreamer's playbin with gtksink, whose widget
// sits in the video window's area; sound through autoaudiosink, or a
// discarding sink when no audio device is there or opens. The end of the
// stream and errors come as the bus's signals on the main thread.
#include <gst/gst.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "platform/common/movie_internal.h"
#include "platform/gtk/sound_devices.h"
#include "platform/process.h"

namespace {

struct GstPlayer {
    GstElement* mPipeline = nullptr;
    GtkWidget* mWidget = nullptr;   // gtksink's widget (held)
    GtkWidget* mHolder = nullptr;   // an offscreen toplevel holding it until attached
    GstBus* mBus = nullptr;         // held while its signal watch is on
    bool mEnded = false;
};

bool EnsureGst()
{
    static bool s_ready = gst_init_check(nullptr, nullptr, nullptr) != FALSE;
    return s_ready;
}

// The bus emits one signal per message kind, so the handlers need not read
// the message, which a streaming thread wrote.
void NoteEnded(GstPlayer* p, bool error)
{
    if (p->mEnded) return;
    p->mEnded = true;
    PlatMovieNoteEnd(p, error);
}

void OnEos(GstBus*, GstMessage*, gpointer data) { NoteEnded(static_cast<GstPlayer*>(data), false); }

void OnError(GstBus*, GstMessage*, gpointer data) { NoteEnded(static_cast<GstPlayer*>(data), true); }

// autoaudiosink when an audio device opens, otherwise a sink that discards
// the sound at its pace. Without any sound server or device the automatic
// sink is not even tried: its probing of ALSA and OpenAL would print their
// complaints on standard error.
GstElement* MakeAudioSink()
{
    GstElement* sink = SoundDevicePresent() ? gst_element_factory_make("autoaudiosink", nullptr) : nullptr;
    if (sink != nullptr) {
        if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(sink, GST_STATE_NULL);
            return sink;
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
    sink = gst_element_factory_make("fakesink", nullptr);
    if (sink != nullptr) g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

void Close(void* player);

void* Open(const std::string& realPath)
{
    if (!EnsureGst()) return nullptr;
    GstPlayer* p = new GstPlayer;
    p->mPipeline = gst_element_factory_make("playbin", nullptr);
    GstElement* video = gst_element_factory_make("gtksink", nullptr);
    GstElement* audio = MakeAudioSink();
    gchar* uri = gst_filename_to_uri(realPath.c_str(), nullptr);
    if (p->mPipeline == nullptr || video == nullptr || audio == nullptr || uri == nullptr) {
        if (video != nullptr) gst_object_unref(video);
        if (audio != nullptr) gst_object_unref(audio);
        g_free(uri);
        Close(p);
        return nullptr;
    }
    g_object_get(video, "widget", &p->mWidget, nullptr);
    // The sink opens a window of its own when its widget has no toplevel as
    // it starts; an offscreen one holds the widget until the video window
    // takes it.
    if (p->mWidget != nullptr) {
        p->mHolder = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(p->mHolder), p->mWidget);
    }
    g_object_set(p->mPipeline, "uri", uri, "video-sink", video, "audio-sink", audio, nullptr);
    g_free(uri);
    p->mBus = gst_element_get_bus(p->mPipeline);
    gst_bus_add_signal_watch(p->mBus);
    g_signal_connect(p->mBus, "message::eos", G_CALLBACK(OnEos), p);
    g_signal_connect(p->mBus, "message::error", G_CALLBACK(OnError), p);
    // The file must open and preroll: what cannot be played fails here.
    GstStateChangeReturn r = gst_element_set_state(p->mPipeline, GST_STATE_PAUSED);
    for (int i = 0; i < 500 && r == GST_STATE_CHANGE_ASYNC && !PlatClosingFromOutside(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        r = gst_element_get_state(p->mPipeline, nullptr, nullptr, 10 * GST_MSECOND);
    }
    // A close from outside during the wait leaves the movie unopened.
    if (r == GST_STATE_CHANGE_FAILURE || p->mEnded || PlatClosingFromOutside()) {
        Close(p);
        return nullptr;
    }
    return p;
}

void Close(void* player)
{
    GstPlayer* p = static_cast<GstPlayer*>(player);
    if (p->mBus != nullptr) {
        g_signal_handlers_disconnect_by_data(p->mBus, p);
        gst_bus_remove_signal_watch(p->mBus);
        gst_object_unref(p->mBus);
    }
    if (p->mPipeline != nullptr) {
        gst_element_set_state(p->mPipeline, GST_STATE_NULL);
        gst_object_unref(p->mPipeline);
    }
    if (p->mWidget != nullptr) {
        if (GtkWidget* parent = gtk_widget_get_parent(p->mWidget)) gtk_container_remove(GTK_CONTAINER(parent), p->mWidget);
        g_object_unref(p->mWidget);
    }
    if (p->mHolder != nullptr) gtk_widget_destroy(p->mHolder);
    delete p;
}

void Attach(void* player, PlatWnd video)
{
    GstPlayer* p = static_cast<GstPlayer*>(player);
    if (p->mWidget == nullptr) return;
    if (GtkWidget* parent = gtk_widget_get_parent(p->mWidget)) gtk_container_remove(GTK_CONTAINER(parent), p->mWidget);
    GtkWidget* container = static_cast<GtkWidget*>(PlatGtkChildContainer(video));
    if (container == nullptr) return;
    gtk_overlay_add_overlay(GTK_OVERLAY(container), p->mWidget);
    gtk_widget_show(p->mWidget);
}

bool Play(void* player)
{
    GstPlayer* p = static_cast<GstPlayer*>(player);
    return gst_element_set_state(p->mPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void Pause(void* player)
{
    gst_element_set_state(static_cast<GstPlayer*>(player)->mPipeline, GST_STATE_PAUSED);
}

void SetVolume(void* player, double linear)
{
    g_object_set(static_cast<GstPlayer*>(player)->mPipeline, "volume", linear < 0 ? 0.0 : linear, nullptr);
}

uint32_t PositionMs(void* player)
{
    gint64 pos = 0;
    if (!gst_element_query_position(static_cast<GstPlayer*>(player)->mPipeline, GST_FORMAT_TIME, &pos) || pos < 0)
        return 0;
    return static_cast<uint32_t>(pos / GST_MSECOND);
}

// The pipeline's bus is served by its watch on the main loop.
void Pump() {}

}  // namespace

const PlatMovieOps g_platGtkMovieOps = {Open, Close, Attach, Play, Pause, SetVolume, PositionMs, Pump};
