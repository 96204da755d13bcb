/* Peer of bench/mime_tree_bench.cpp: every message file named on the command line parsed with
 * GMime 3 from memory, every leaf decoded (text parts to UTF-8 text, others through their
 * transfer decoding), repeated; prints the best CPU time of one pass in milliseconds. */
#include <gmime/gmime.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Uses process CPU time of all threads rather than wall time, so time spent waiting on a busy
   machine is not counted. */
static double CpuMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* Every leaf under the object, message/rfc822 parts included, decoded. */
static void DecodeTree(GMimeObject *part, size_t *bytes)
{
    /* GMimeTextPart is a subclass of GMimePart, so the text test must come before the general part
       test. Otherwise text parts would be counted as raw transfer-decoded bytes instead of
       converted text. */
    if (GMIME_IS_MULTIPART(part)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(part);
        int n = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < n; ++i)
            DecodeTree(g_mime_multipart_get_part(multipart, i), bytes);
    } else if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        if (inner && inner->mime_part)
            DecodeTree(inner->mime_part, bytes);
    } else if (GMIME_IS_TEXT_PART(part)) {
        /* Returns a newly allocated UTF-8 copy, counted by its length and then freed. */
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        if (text) {
            *bytes += strlen(text);
            g_free(text);
        }
    } else if (GMIME_IS_PART(part)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
        if (content) {
            /* The null stream discards what is written. The write's return value still counts the
               decoded bytes. */
            GMimeStream *sink = g_mime_stream_null_new();
            *bytes += (size_t) g_mime_data_wrapper_write_to_stream(content, sink);
            g_object_unref(sink);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s PASSES FILE...\n", argv[0]);
        return 2;
    }
    g_mime_init();
    int passes = atoi(argv[1]);
    int count = argc - 2;
    /* Every file is read whole before any timing, so the passes measure parsing and decoding only. */
    GByteArray **texts = calloc((size_t) count, sizeof *texts);
    for (int i = 0; i < count; ++i) {
        gchar *contents;
        gsize length;
        if (!g_file_get_contents(argv[i + 2], &contents, &length, NULL)) {
            fprintf(stderr, "cannot read %s\n", argv[i + 2]);
            return 1;
        }
        texts[i] = g_byte_array_new_take((guint8 *) contents, length);
    }
    /* Stays negative until the first pass sets it. */
    double best = -1;
    size_t bytes = 0;
    for (int pass = 0; pass < passes; ++pass) {
        double start = CpuMs();
        for (int i = 0; i < count; ++i) {
            GMimeStream *stream = g_mime_stream_mem_new_with_byte_array(texts[i]);
            /* With ownership off, unreffing the stream leaves the byte array intact, so the same
               array serves every pass. */
            g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
            if (message) {
                if (message->mime_part)
                    DecodeTree(message->mime_part, &bytes);
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
        double elapsed = CpuMs() - start;
        if (best < 0 || elapsed < best)
            best = elapsed;
    }
    printf("%.3f\n", best);
    /* bytes accumulates over all passes and is divided back to one pass. For example, 30 passes
       totalling 3,000,000 give 100,000. A passes value of 0 divides by 1. */
    fprintf(stderr, "decoded bytes per pass: %zu\n", bytes / (size_t) (passes > 0 ? passes : 1));
    for (int i = 0; i < count; ++i)
        g_byte_array_free(texts[i], TRUE);
    free(texts);
    g_mime_shutdown();
    return 0;
}
