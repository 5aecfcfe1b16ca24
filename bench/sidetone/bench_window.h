#pragma once
// What both sidetone benchmarks start with: Qt on the offscreen platform unless told
// otherwise, and an app folder of their own holding the given config.json.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/app_folder.h"

namespace bench {

inline void use_app_folder(const QTemporaryDir& folder, const char* config_json) {
    vandrel::set_app_folder({folder.path().toStdString(), std::nullopt});
    std::FILE* config = std::fopen((folder.path() + "/config.json").toUtf8().constData(), "w");
    std::fputs(config_json, config);
    std::fclose(config);
}

}  // namespace bench
