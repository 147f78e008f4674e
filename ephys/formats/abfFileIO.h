#pragma once
// The ABF writer's file layer: byte positions and writes on the open data fork of a file.
// Every call answers false when the file system refuses; nothing is shown to the user here.

#include <cstdint>

class fileT;

class abfFileIO {
 public:
  abfFileIO() = default;
  explicit abfFileIO(fileT* file) { attach(file); }
  ~abfFileIO() { detach(); }
  abfFileIO(const abfFileIO&) = delete;
  abfFileIO& operator=(const abfFileIO&) = delete;

  // Works on the file's open fork from now on; false when the file has none open.
  bool attach(fileT* file);
  // Forgets the file (its fork stays open: it belongs to the file).
  void detach();
  bool isAttached() const { return file_ != nullptr; }

  // The current byte position.
  bool getPosition(int64_t* position);
  // Writes n bytes at the current position.
  bool write(const void* bytes, int64_t n);
  // Moves to an absolute byte position.
  bool seek(int64_t position);

 private:
  fileT* file_ = nullptr;
};
