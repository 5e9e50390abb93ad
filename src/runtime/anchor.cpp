// The runtime module's translation units live beside this one.
