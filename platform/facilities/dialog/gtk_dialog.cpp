#include "platform/facilities/dialog/dialog.h"
#include "platform/runtime/runtime.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace platform::facilities::dialog {

namespace {

using Answer = runtime::OneShot<bool>;

// Owned by the dialog (object data), so the answer's sender goes with it: a dialog
// destroyed without an answer closes the channel, which the asker reads as no.
struct Question {
    Answer::Sender sender;
};

constexpr const char* QUESTION_KEY = "kestrafel-question";

void free_question(gpointer data) noexcept { std::unique_ptr<Question>(static_cast<Question*>(data)); }

void on_response(GtkDialog* dialog, gint response, gpointer) noexcept
{
    if (auto* question = static_cast<Question*>(g_object_get_data(G_OBJECT(dialog), QUESTION_KEY)))
        question->sender.send(response == GTK_RESPONSE_ACCEPT);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Main thread.
void show_question(const std::string& title, const std::string& text, const std::string& ok_label,
    const std::string& cancel_label, Answer::Sender sender)
{
    GtkWidget* dialog
        = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

    // Plain labels (not mnemonics), so each label shows exactly as given.
    GtkWidget* cancel = gtk_button_new_with_label(cancel_label.c_str());
    GtkWidget* ok = gtk_button_new_with_label(ok_label.c_str());
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_REJECT);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), ok, GTK_RESPONSE_ACCEPT);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    g_object_set_data_full(G_OBJECT(dialog), QUESTION_KEY,
        std::make_unique<Question>(Question { std::move(sender) }).release(), free_question);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace

bool ask(const webview::App& app, std::string_view title, std::string_view text, std::string_view ok_label,
    std::string_view cancel_label)
{
    // Waiting here on the main thread would stop the loop that shows the dialog.
    if (webview::App::is_main_thread())
        return false;

    auto [sender, receiver] = runtime::oneshot<bool>();
    // The main-thread queue takes copyable work; the sender rides in a shared
    // pointer, and is dropped (closing the channel) if the work never runs.
    auto shared_sender = std::make_shared<Answer::Sender>(std::move(sender));
    auto work = [shared_sender, title = std::string(title), text = std::string(text), ok = std::string(ok_label),
                    cancel = std::string(cancel_label)] {
        show_question(title, text, ok, cancel, std::move(*shared_sender));
    };
    if (!app.run_on_main_thread(std::move(work)))
        return false;
    return receiver.wait().value_or(false);
}

} // namespace platform::facilities::dialog
