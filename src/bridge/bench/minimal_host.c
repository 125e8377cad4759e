/* The least a native-messaging host can do: read one frame, answer one. */
#include <stdint.h>
#include <string.h>
#include <unistd.h>

static int read_all(char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(0, buf + done, n - done);
    if (r <= 0) return 0;
    done += (size_t)r;
  }
  return 1;
}

int main(void) {
  static char body[65536];
  uint32_t len;
  if (!read_all((char*)&len, 4) || len == 0 || len > sizeof body || !read_all(body, len)) return 0;
  static const char reply[] = "{\"app\":\"quorvia-time\",\"ok\":true}";
  uint32_t out = sizeof reply - 1;
  char frame[4 + sizeof reply];
  memcpy(frame, &out, 4);
  memcpy(frame + 4, reply, out);
  return write(1, frame, 4 + out) == (ssize_t)(4 + out) ? 0 : 1;
}
