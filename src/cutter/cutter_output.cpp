// The output side of the cutter: frames with rewritten time stamps, the
// multi block, the CD track string, and the output file's life.
#include "cutter/cutter_output.h"

#include <cerrno>
#include <new>

#include "common/replacing_output.h"
#include "common/runtime.h"
#include "cutter/demfile.h"
#include "dem/dem.h"
#include "dem/dem_write.h"
#include "tree/binary_output.h"
#include "tree/node.h"

namespace {

// Takes over the block's view angles and stamps its time messages with the
// running output time; every time message of the block gets the same value.
void stamp_block(state& s, node* block) {
    for (node* child = node_children(block); child; child = child->next) {
        if (child->type == KW_CAMERA) {
            int i = 0;
            for (const node* angle = node_children(child); angle && i < 3; angle = angle->next)
                s.camera[i++] = node_float(angle);
        } else if (child->type == KW_TIME) {
            node* value = node_children(child);
            if (value && value->type == NODE_VALUE_TIME) *static_cast<float*>(value->down) = s.time;
        }
    }
}

// Moves every updatename and updatecolors message of the block, in order, to
// the end of `chain`.
void take_multi_messages(node* block, node_list& chain) {
    node* child = node_children(block);
    while (child) {
        node* following = child->next;
        if (is_multi_message(child)) {
            node_set_down(block, node_unlink(node_children(block), child));
            node_list_push(chain, child);
        }
        child = following;
    }
}

}  // namespace

void output_release::operator()(output_file* output) const {
    binary_output_release(output->text.handle);
    delete output;
}

void select_cutter_vocabulary() { vocabulary_select(dem_vocabulary); }

void write_frame(state& s) {
    const demfile& file = *s.demfiles[static_cast<std::size_t>(s.current)];
    const frame_entry& entry = demfile_frame(file, s.frame);
    node_ptr block(read_frame_block(s, s.frame));
    for (int copy = 0; copy < s.loop; ++copy) {
        stamp_block(s, block.get());
        write_block(s, block.get());
        // The copies are spaced by the frame's own duration over the speed,
        // whether or not write_block wrote anything.
        long double next = static_cast<long double>(s.time) +
                           static_cast<long double>(s.speed_inverse) * static_cast<long double>(entry.duration);
        s.time = static_cast<float>(next);
    }
}

void advance_range(state& s) {
    write_frame(s);
    if (s.frame == s.range_end) {
        s.range_running = 0;
        print_status(s, 'r');
    } else {
        s.frame += s.range_step;
    }
}

void write_block(state& s, node* block) {
    const node* camera = node_children(block);
    if (!camera || !camera->next) return;
    open_output(s);
    dem_write_binary(block, s.output_protocol);
    s.output_has_blocks = true;
}

void write_multi_block(state& s, int start, int end) {
    const demfile& file = *s.demfiles[static_cast<std::size_t>(s.current)];
    int direction = start > end ? -1 : 1;
    // The angles as they are now, before write_block may create the file.
    node_list chain;
    node_list_push(chain, node_statement3(KW_CAMERA, NODE_VALUE_FLOAT, HINT_FLOAT, NODE_VALUE_FLOAT_dup(s.camera[0]),
                                          NODE_VALUE_FLOAT_dup(s.camera[1]), NODE_VALUE_FLOAT_dup(s.camera[2]), 0));
    for (int n = start;; n += direction) {
        if (demfile_frame(file, n).has_multi) {
            node_ptr frame(read_frame_block(s, n));
            take_multi_messages(frame.get(), chain);
        }
        if (n == end) break;
    }
    node_ptr block(node_new(KW_BLOCK, node_list_release(chain), 0));
    write_block(s, block.get());
}

void write_cd_track(state& s) {
    node_ptr track(node_statement1(KW_TRACK, NODE_VALUE_STRING, HINT_STRING,
                                   NODE_VALUE_STRING_dup(s.cd_track.c_str()), 0));
    dem_write_binary(track.get(), s.output_protocol);
    s.output_track_bytes += s.cd_track.size();
}

void open_output(state& s) {
    if (s.output_dem) return;
    // Creating the output truncates it: never do that to a file being read.
    if (const char* input = s.output_name != "-" ? open_input_named(s, s.output_name.c_str()) : nullptr)
        fatal_message(EBUSY, "%s: output is the same file as input %s", s.output_name.c_str(), input);
    output_file* output = new (std::nothrow) output_file;
    if (!output) fatal_error(ENOMEM, "output_dem malloc");
    s.output_dem.reset(output);
    // The blocks go to a temporary file beside the output, which takes the
    // output's name when the output is closed: a run that fails or is
    // interrupted leaves an existing file of that name as it was.
    output_file_open(*output, s.output_name.c_str());
    binary_output_select(output->text.handle, output->text.name.c_str(), output->is_regular,
                         output_flush::when_full_if_regular);
    s.output_protocol = dem_protocol(15, 0);
    s.output_track_bytes = 0;
    s.output_has_blocks = false;
    s.camera[0] = s.camera[1] = s.camera[2] = 0.0f;
}

void close_output(state& s) {
    if (!s.output_dem) return;
    binary_output_release(s.output_dem->text.handle);
    output_file_close(*s.output_dem);
    s.output_dem.reset();
    s.output_track_bytes = 0;
    s.output_has_blocks = false;
}
