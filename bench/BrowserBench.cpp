// How the block browser's window behaves while it scans a large image: the time until the
// first rows show, the longest the window's message loop went without turning (the worst
// delay of input and repaints), how often the map was painted during the scan, and the
// scan's whole time. Runs the real window in the program's own message loop, on the
// layer's timers only, so it measures either side: Qt (QT_QPA_PLATFORM=offscreen) or Win32
// (under wine too). A timer's pulse is the loop's: on Windows timers tick at most every
// 10 to 16 ms, which bounds how small a stall it can see.
// Usage: ruvo_browser_bench [MiB]   (default 32)
#include "BlocksForm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

long long MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  // Random bytes with a block of text every MiB, the first near the start.
  TByteArray image(mib << 20);
  std::mt19937 rng(1);
  for (auto& b : image)
    b = static_cast<std::uint8_t>(rng());
  std::string text;
  const char* words[] = {"door ", "key ", "hero ", "castle\n"};
  while (text.size() < 6000)
    text += words[rng() % 4];
  const TByteArray plain(text.begin(), text.end());
  const TByteArray block = CompressExactBlock(plain);
  for (std::size_t at = 0x1000; at + block.size() < image.size(); at += 1u << 20)
    std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  const std::string path =
      (std::filesystem::temp_directory_path() / "ruvo-browser-bench.bin").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));

  Application->Initialize();
  Application->Title = "RUVO Blocks";
  Application->CreateForm(BlocksForm);
  // The map's paints, and the longest of them and of the window's turns that take the
  // scan's news, so that a stall can be told apart.
  int paints = 0;
  long long longestPaint = 0, longestNews = 0;
  const auto paint = BlocksForm->Map->OnPaint;
  BlocksForm->Map->OnPaint = [&](TObject* sender, TCanvas& canvas) {
    const auto began = TClock::now();
    ++paints;
    paint(sender, canvas);
    longestPaint = std::max(longestPaint, MillisecondsSince(began));
  };
  const auto news = BlocksForm->ScanTimer->OnTimer;
  BlocksForm->ScanTimer->OnTimer = [&](TObject* sender) {
    const auto began = TClock::now();
    news(sender);
    longestNews = std::max(longestNews, MillisecondsSince(began));
  };

  TClock::time_point clock, lastBeat;
  long long firstRow = -1, longestTurn = 0, whole = 0;
  std::size_t rows = 0;
  auto* beat = new TTimer(BlocksForm); // the loop's pulse: the gap between two beats is its stall
  beat->SetInterval(5);
  beat->OnTimer = [&](TObject*) {
    longestTurn = std::max(longestTurn, MillisecondsSince(lastBeat));
    lastBeat = TClock::now();
    if (firstRow < 0 && BlocksForm->List->RowCount() > 0) firstRow = MillisecondsSince(clock);
  };
  auto* done = new TTimer(BlocksForm);
  done->SetInterval(20);
  done->OnTimer = [&](TObject*) {
    if (BlocksForm->Model.Scanning()) return;
    whole = MillisecondsSince(clock);
    rows = BlocksForm->Model.RowCount();
    done->SetEnabled(false);
    beat->SetEnabled(false);
    BlocksForm->Events->Close(); // the loop ends with the main form
  };
  // The scan starts once the window shows and its loop runs.
  auto* start = new TTimer(BlocksForm);
  start->SetInterval(1);
  start->OnTimer = [&](TObject*) {
    start->SetEnabled(false);
    clock = TClock::now();
    BlocksForm->OpenImage(path);
    lastBeat = TClock::now();
    beat->SetEnabled(true);
    done->SetEnabled(true);
  };
  start->SetEnabled(true);
  Application->Run();
  std::printf("image %zu MiB, %zu blocks found\n", mib, rows);
  std::printf("first rows shown after %lld ms; scan done after %lld ms\n", firstRow, whole);
  std::printf("longest stall of the message loop %lld ms; map painted %d times during the scan\n",
              longestTurn, paints);
  std::printf("longest map paint %lld ms; longest turn taking the scan's news %lld ms\n",
              longestPaint, longestNews);
  std::remove(path.c_str());
  return 0;
}
