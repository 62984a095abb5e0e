// The desktop movie player: GStreamer's playbin with gtksink, whose widget
// sits in the video window's area; sound through the sink that autoaudiosink
// picks, or a discarding sink when no audio sink opens. The end of the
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
    PlatMovieHandle mHandle = kNoMoviePlayer;   // once opened
};

// The open players (main thread only).
MoviePlayerTable<GstPlayer> g_players;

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
    // An end met while opening fails the open: nobody knows the player yet.
    if (p->mHandle != kNoMoviePlayer) PlatMovieNoteEnd(p->mHandle, error);
}

void OnEos(GstBus*, GstMessage*, gpointer data) { NoteEnded(static_cast<GstPlayer*>(data), false); }

void OnError(GstBus*, GstMessage*, gpointer data) { NoteEnded(static_cast<GstPlayer*>(data), true); }

// The sink the automatic sink picks, in its own order of the sinks that
// open, or a sink that discards the sound at its pace when none opens. The
// pick is made with standard error quiet: probing ALSA, OpenAL or JACK with
// nothing behind them makes those libraries print their complaints there.
// The automatic sink would probe again whenever the pipeline starts, so a
// fresh sink of the kind it picked goes into the pipeline instead.
GstElement* MakeAudioSink()
{
    GstElement* sink = nullptr;
    if (GstElement* automatic = gst_element_factory_make("autoaudiosink", nullptr)) {
        gst_object_ref_sink(automatic);
        const QuietStandardError quiet;
        if (gst_element_set_state(automatic, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            GstIterator* it = gst_bin_iterate_elements(GST_BIN(automatic));
            GValue item = G_VALUE_INIT;
            if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
                GstElementFactory* kind = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
                const gchar* name = kind != nullptr ? GST_OBJECT_NAME(kind) : nullptr;
                // The automatic sink's own stand-in when nothing opened.
                const bool standIn = name == nullptr || g_str_equal(name, "fakesink") || g_str_equal(name, "fakeaudiosink");
                if (!standIn) sink = gst_element_factory_create(kind, nullptr);
                g_value_unset(&item);
            }
            gst_iterator_free(it);
        }
        gst_element_set_state(automatic, GST_STATE_NULL);
        gst_object_unref(automatic);
    }
    if (sink != nullptr) return sink;
    sink = gst_element_factory_make("fakesink", nullptr);
    if (sink != nullptr) g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

void Free(GstPlayer* p);

PlatMovieHandle Open(const std::string& realPath)
{
    if (!EnsureGst()) return kNoMoviePlayer;
    GstPlayer* p = new GstPlayer;
    p->mPipeline = gst_element_factory_make("playbin", nullptr);
    GstElement* video = gst_element_factory_make("gtksink", nullptr);
    GstElement* audio = MakeAudioSink();
    gchar* uri = gst_filename_to_uri(realPath.c_str(), nullptr);
    if (p->mPipeline == nullptr || video == nullptr || audio == nullptr || uri == nullptr) {
        if (video != nullptr) gst_object_unref(video);
        if (audio != nullptr) gst_object_unref(audio);
        g_free(uri);
        Free(p);
        return kNoMoviePlayer;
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
        Free(p);
        return kNoMoviePlayer;
    }
    p->mHandle = g_players.Add(p);
    return p->mHandle;
}

void Free(GstPlayer* p)
{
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

void Close(PlatMovieHandle player)
{
    if (GstPlayer* p = g_players.Remove(player)) Free(p);
}

void Attach(PlatMovieHandle player, PlatWnd video)
{
    GstPlayer* p = g_players.Find(player);
    if (p == nullptr || p->mWidget == nullptr) return;
    if (GtkWidget* parent = gtk_widget_get_parent(p->mWidget)) gtk_container_remove(GTK_CONTAINER(parent), p->mWidget);
    GtkWidget* container = static_cast<GtkWidget*>(PlatGtkChildContainer(video));
    if (container == nullptr) return;
    gtk_overlay_add_overlay(GTK_OVERLAY(container), p->mWidget);
    gtk_widget_show(p->mWidget);
}

bool Play(PlatMovieHandle player)
{
    GstPlayer* p = g_players.Find(player);
    return p != nullptr && gst_element_set_state(p->mPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void Pause(PlatMovieHandle player)
{
    if (GstPlayer* p = g_players.Find(player)) gst_element_set_state(p->mPipeline, GST_STATE_PAUSED);
}

void SetVolume(PlatMovieHandle player, double linear)
{
    if (GstPlayer* p = g_players.Find(player))
        g_object_set(p->mPipeline, "volume", linear < 0 ? 0.0 : linear, nullptr);
}

uint32_t PositionMs(PlatMovieHandle player)
{
    const GstPlayer* p = g_players.Find(player);
    gint64 pos = 0;
    if (p == nullptr || !gst_element_query_position(p->mPipeline, GST_FORMAT_TIME, &pos) || pos < 0) return 0;
    return static_cast<uint32_t>(pos / GST_MSECOND);
}

// The pipeline's bus is served by its watch on the main loop.
void Pump() {}

}  // namespace

const PlatMovieOps g_platGtkMovieOps = {Open, Close, Attach, Play, Pause, SetVolume, PositionMs, Pump};
