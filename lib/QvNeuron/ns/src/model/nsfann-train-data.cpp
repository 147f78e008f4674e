#include "lib/QvNeuron/ns/src/model/nsfann-train-data.h"

#include <algorithm>

int fann_get_train_data(const struct fann_train_data* data, unsigned int index, fann_type* input, fann_type* output)
{
    if (!data || index >= data->num_data)
        return -1;
    std::copy(data->input[index], data->input[index] + data->num_input, input);
    std::copy(data->output[index], data->output[index] + data->num_output, output);
    return 0;
}

int fann_set_train_data(struct fann_train_data* data, unsigned int index, const fann_type* input, const fann_type* output)
{
    if (!data || index >= data->num_data)
        return -1;
    std::copy(input, input + data->num_input, data->input[index]);
    std::copy(output, output + data->num_output, data->output[index]);
    return 0;
}
