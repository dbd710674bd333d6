// The demo's particles: camera-facing quads turned by the particle's rotation, a round glow in
// the particle's colour times the emitter's tint, fading out over the particle's life, blended
// over the frame. a_pos holds the position and the corner code, a_size the corner's offset, the
// rotation and the fraction of life. Matrices multiply row vectors from the right.
semantic u_worldViewMatrix : WORLD_VIEW_MATRIX;
semantic u_projMatrix : PROJECTION_MATRIX;
technique default {
  vertexShader {
    uniform mat4 u_worldViewMatrix;
    uniform mat4 u_projMatrix;
    uniform vec4 u_color;
    attribute vec4 a_pos;
    attribute vec4 a_size;
    attribute vec4 a_col;
    attribute vec4 a_frame;
    varying vec4 v_col;
    varying vec2 v_uv;
    void main() {
      vec4 p = vec4(a_pos.xyz, 1.0) * u_worldViewMatrix;
      float c = cos(a_size.z);
      float s = sin(a_size.z);
      p.xy += vec2(c * a_size.x - s * a_size.y, s * a_size.x + c * a_size.y);
      v_uv = sign(a_size.xy);
      v_col = a_col * u_color + a_frame * 0.0;
      v_col.a *= 1.0 - a_size.w;
      gl_Position = p * u_projMatrix;
    }
  }
  fragmentShader {
    precision mediump float;
    varying vec4 v_col;
    varying vec2 v_uv;
    void main() {
      float glow = clamp(1.5 * (1.0 - dot(v_uv, v_uv)), 0.0, 1.0);
      gl_FragColor = vec4(v_col.rgb, v_col.a * glow);
    }
  }
  renderState {
    depthEnable = true; depthWrite = false; cullingEnable = false;
    blendEnable = true; blendSrc = src_alpha; blendDst = inv_src_alpha;
  }
}
