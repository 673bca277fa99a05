// How the command line lays out what a dev loop reports: its heading, an
// unread manifest, the files it watches, the ready text with its links, deep
// link, keys and the commands for a new terminal, the key hints, each
// rebuild, the background upload and the stop, through the output kit.
#pragma once

#include <string_view>

namespace tamso::progress {
struct LoopStart;
struct LoopReady;
struct LoopControls;
struct LoopRebuild;
struct LoopUpload;
struct LoopStop;
}  // namespace tamso::progress

namespace tamso::cmd {

void printLoopHeading(const progress::LoopStart& start);
void printLoopReady(const progress::LoopReady& ready);
// The page the developer follows a ready loop on: the cockpit, else the viewer.
std::string_view loopPage(const progress::LoopReady& ready);
void printLoopControls(const progress::LoopControls& controls);
void printRebuilding(std::string_view platform);
void printRebuilt(const progress::LoopRebuild& rebuild);
void printLoopStop(const progress::LoopStop& stop);
void printManifestUnread(std::string_view error);
void printWatching(std::string_view files);
void printBackgroundUpload(const progress::LoopUpload& upload);

}  // namespace tamso::cmd
