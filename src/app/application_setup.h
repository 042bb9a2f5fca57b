#pragma once
// The application-wide setup shared by the program and its tests: names, language, look.
//
// Thread safety: user-interface thread, before the first window is shown.

class QApplication;

namespace marrowfin::app {

/// Names the application, makes Qt's own texts Chinese (file dialogs, standard buttons; from the
/// distribution's Qt translations, with the kinds of files they lack) and applies the look. No
/// display name is set: Qt would append it to every window title, and the system's titles ("提示")
/// must stay as they are. False when Qt's Chinese translations were not found (its texts then stay
/// English).
bool ConfigureApplication(QApplication& application);

}  // namespace marrowfin::app
