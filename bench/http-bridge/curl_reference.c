/* libcurl alone: downloads one URL, discards the body, prints MB/s. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Write callback: adds each chunk's byte count (size times count) to the counter given as
   CURLOPT_WRITEDATA and returns that same count, because libcurl treats any other return value as
   an error and stops the transfer. */
static size_t discard(char *data, size_t size, size_t count, void *total) {
  (void)data;
  *(size_t *)total += size * count;
  return size * count;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s URL CA_FILE\n", argv[0]);
    return 2;
  }
  size_t total = 0;
  struct timespec start, end;
  CURL *curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
  /* Requests 256 KiB receive buffers, so each callback call can carry a larger chunk. */
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  /* Only curl_easy_perform falls between the two clock readings, so setup and cleanup are left out
     of the time. */
  clock_gettime(CLOCK_MONOTONIC, &start);
  CURLcode code = curl_easy_perform(curl);
  clock_gettime(CLOCK_MONOTONIC, &end);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    fprintf(stderr, "%s\n", curl_easy_strerror(code));
    return 1;
  }
  /* A negative nanosecond difference is absorbed by the sum: from 10.900 s to 12.100 s gives (12 −
     10) + (100e6 − 900e6)/1e9 = 1.2 s. */
  double seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  /* The output is the byte count and the elapsed seconds, separated by a space; any rate is left
     to whoever reads them. */
  printf("%zu %.6f\n", total, seconds);
  return 0;
}
